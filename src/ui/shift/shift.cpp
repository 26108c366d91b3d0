/*
 * Fills the shift's state from the station's settings and answers which printers it prints on. The
 * constructor reads the flags and the card order; the printers come with a separate call to
 * `load_printer_settings`. The main printer has to be set up before the others, because each of
 * those starts as a copy of it. The lookups by name go through `station_printers`, so they share
 * its rule that no main printer means no printers at all.
 */
#include "ui/shift/shift.h"

#include "utils/constants.h"
#include "utils/logging.h"

// An empty clock falls back to the system time. The health's function holds `this` and calls
// `clock` at each reading, so it depends on this object staying where it is.
Shift::Shift(board::Clock workstation_clock)
    : _cached_store_data(Json{{"name", "Loja"}, {"phone", ""}, {"address", ""}}),
      clock(workstation_clock ? std::move(workstation_clock)
                              : board::Clock([] { return QDateTime::currentDateTime(); })),
      print_health([this] { return clock(); }) {
    auto settings = constants::open_settings();
    auto_accept_enabled = settings->value(constants::KEY_AUTO_ACCEPT, false).toBool();
    repeat_alert_enabled = settings->value(constants::KEY_REPEAT_ALERT, false).toBool();
    card_order = board::card_order_from_setting(settings->value(constants::KEY_BOARD_ORDER));
}

namespace {

// "80mm", "58mm, cp860"; with the ticket and copies when a station has more
// than its one printer as it always was.
QString details_of(const ThermalPrinter& p, bool full) {
    QString details = p.paper_width();
    // The "ascii" code page goes unmentioned: 80mm paper with it reads just "80mm", with cp860
    // "80mm, cp860".
    if (p.code_page() != QStringLiteral("ascii")) details += QStringLiteral(", ") + p.code_page();
    if (full)
        details += QStringLiteral(", ") + printer_settings::ticket_label(p.ticket()).toLower() +
                   QStringLiteral(", ") + printer_settings::copies_label(p.copies());
    return details;
}

} // namespace

void Shift::load_printer_settings() {
    auto settings = constants::open_settings();
    auto_print_enabled = settings->value(constants::KEY_PRINTER_AUTO, true).toBool();
    const PrinterSettings main = printer_settings::read_main(*settings);
    // When the main settings don't apply, the other printers are left as they were and nothing is
    // logged; `auto_print_enabled` has been set by then either way.
    if (!printer_settings::apply(main, printer)) return;
    set_extra_printers(printer_settings::read_extra(*settings));
    // One line for the station: the printer as it always was named alone;
    // several, or copies or a kitchen ticket, each with its ticket and copies.
    const bool full = !extra_printers.empty() || printer.copies() != 1 || printer.ticket() != TicketType::Receipt;
    QStringList named;
    for (const ThermalPrinter* p : station_printers())
        named << QStringLiteral("%1 (%2)").arg(p->printer_name().value_or(QString()), details_of(*p, full));
    qCInfo(lcMainWindow, "Configuração de impressora carregada: %s", qUtf8Printable(named.join(QStringLiteral("; "))));
}

void Shift::set_extra_printers(const std::vector<PrinterSettings>& printers) {
    // Clearing and refilling the vector invalidates pointers to these printers obtained earlier
    // from `station_printers` or `station_printer`.
    extra_printers.clear();
    for (const PrinterSettings& s : printers) {
        // The copy carries over whatever the main printer was set up with, and `apply` then puts
        // this printer's own settings on it. One whose settings don't apply is left out of the
        // list.
        ThermalPrinter p = printer;
        if (printer_settings::apply(s, p)) extra_printers.push_back(std::move(p));
    }
}

std::vector<const ThermalPrinter*> Shift::station_printers() const {
    std::vector<const ThermalPrinter*> out;
    const auto name = printer.printer_name();
    // A missing or empty main name gives an empty list even when `extra_printers` holds some.
    if (!name || name->isEmpty()) return out;
    out.push_back(&printer);
    for (const ThermalPrinter& p : extra_printers) out.push_back(&p);
    return out;
}

QStringList Shift::station_printer_names() const {
    QStringList names;
    for (const ThermalPrinter* p : station_printers()) names << p->printer_name().value_or(QString());
    return names;
}

const ThermalPrinter* Shift::station_printer(const QString& name) const {
    // The main printer is compared first, then the others in order, so with duplicate names the
    // earliest one is returned.
    for (const ThermalPrinter* p : station_printers())
        if (p->printer_name() == name) return p;
    return nullptr;
}
