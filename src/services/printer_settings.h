#pragma once

#include "services/kitchen_ticket.h"

#include <QSettings>
#include <QString>
#include <vector>

class ThermalPrinter;

// One printer of a station as the settings store keeps it: the main printer
// under "printer/", each additional one as an element of the array
// "printers/extra" with the same fields.
struct PrinterSettings {
    bool network = false;   // "kind": "system" or "network"
    QString name;           // the system name; for a network printer its address
    QString address;        // "host:port", for a network printer
    QString paper_width = QStringLiteral("80mm");
    QString code_page = QStringLiteral("ascii");
    int copies = 1;
    TicketType ticket = TicketType::Receipt;
    bool operator==(const PrinterSettings&) const = default;

    // What the station prints to: the name, or for a network printer its
    // address as "host:port".
    QString target() const;
};

namespace printer_settings {

// The main printer; an empty name when none was saved. Unknown values read
// as their defaults.
PrinterSettings read_main(QSettings& settings);
std::vector<PrinterSettings> read_extra(QSettings& settings);
// Writes every field of the main printer, and the whole array (an empty one
// removes it).
void write_main(QSettings& settings, const PrinterSettings& printer);
void write_extra(QSettings& settings, const std::vector<PrinterSettings>& printers);

// Sets the printer up as the settings say; false (the printer as it was)
// when there is no printer to select: no name, or an address that cannot be
// read.
bool apply(const PrinterSettings& settings, ThermalPrinter& printer);
// The settings of a printer set up.
PrinterSettings of(const ThermalPrinter& printer);

// "Comprovante completo" / "Cozinha (sem valores)".
QString ticket_label(TicketType ticket);
// "1 via", "2 vias".
QString copies_label(int copies);

} // namespace printer_settings
