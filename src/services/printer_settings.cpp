/*
 * Carries a printer's settings between the settings store, the PrinterSettings struct and a live
 * ThermalPrinter. The main printer and the additional ones share one reader and one writer, which
 * differ only in the key prefix: "printer/" for the main one, empty inside the array, where
 * QSettings itself supplies the element's path. Reading is lenient and falls back to defaults, and
 * writing stores the normalised target rather than the text as typed.
 */
#include "services/printer_settings.h"

#include "services/net_printer.h"
#include "services/printer.h"

#include <algorithm>

namespace {

// These texts are the stored format: changing one makes printers saved earlier read differently,
// since whatever is not exactly "network" counts as a system printer.
const QString KIND_NETWORK = QStringLiteral("network");
const QString KIND_SYSTEM = QStringLiteral("system");

// The fields under `prefix` ("printer/"), or of the current array element ("").
PrinterSettings read_fields(QSettings& s, const QString& prefix) {
    PrinterSettings p;
    p.network = s.value(prefix + QStringLiteral("kind"), KIND_SYSTEM).toString() == KIND_NETWORK;
    p.name = s.value(prefix + QStringLiteral("name"), QString()).toString();
    p.address = s.value(prefix + QStringLiteral("address"), QString()).toString();
    p.paper_width = s.value(prefix + QStringLiteral("paper_width"), QStringLiteral("80mm")).toString();
    p.code_page = s.value(prefix + QStringLiteral("code_page"), QStringLiteral("ascii")).toString();
    bool ok = false;
    const int copies = s.value(prefix + QStringLiteral("copies"), 1).toInt(&ok);
    // A stored 0 or -3 becomes 1, a number above MAX_COPIES becomes MAX_COPIES, and a text such as
    // "abc" fails to convert and also gives 1.
    p.copies = ok ? std::clamp(copies, 1, ThermalPrinter::MAX_COPIES) : 1;
    p.ticket = ticket_from_key(s.value(prefix + QStringLiteral("ticket"), QStringLiteral("receipt")).toString());
    return p;
}

void write_fields(QSettings& s, const QString& prefix, const PrinterSettings& p) {
    s.setValue(prefix + QStringLiteral("kind"), p.network ? KIND_NETWORK : KIND_SYSTEM);
    // A network printer gets its normalised address under both keys. For a system printer the
    // address key is removed, so that one switched over from the network leaves no old address
    // behind.
    s.setValue(prefix + QStringLiteral("name"), p.target());
    if (p.network)
        s.setValue(prefix + QStringLiteral("address"), p.target());
    else
        s.remove(prefix + QStringLiteral("address"));
    s.setValue(prefix + QStringLiteral("paper_width"), p.paper_width);
    s.setValue(prefix + QStringLiteral("code_page"), p.code_page);
    s.setValue(prefix + QStringLiteral("copies"), p.copies);
    s.setValue(prefix + QStringLiteral("ticket"), ticket_key(p.ticket));
}

} // namespace

// An empty address falls back to the name, which can hold the address too. A text that does not
// parse comes back as `address` unchanged, which is empty when only the name was set.
QString PrinterSettings::target() const {
    if (!network) return name;
    const auto parsed = net_printer::parse_address((address.isEmpty() ? name : address).toStdString());
    return parsed ? QString::fromStdString(net_printer::address_text(*parsed)) : address;
}

namespace printer_settings {

PrinterSettings read_main(QSettings& settings) { return read_fields(settings, QStringLiteral("printer/")); }

std::vector<PrinterSettings> read_extra(QSettings& settings) {
    std::vector<PrinterSettings> out;
    const int n = settings.beginReadArray(QStringLiteral("printers/extra"));
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        PrinterSettings p = read_fields(settings, QString());
        // Elements without a target are dropped, so the result can be shorter than the stored
        // array and its indexes need not match the stored ones.
        if (!p.target().isEmpty()) out.push_back(std::move(p));
    }
    settings.endArray();
    return out;
}

void write_main(QSettings& settings, const PrinterSettings& printer) {
    write_fields(settings, QStringLiteral("printer/"), printer);
}

void write_extra(QSettings& settings, const std::vector<PrinterSettings>& printers) {
    // A shorter list must not leave the old elements behind.
    settings.remove(QStringLiteral("printers/extra"));
    // The removal above has already emptied the store, so an empty list needs no array at all.
    if (printers.empty()) return;
    settings.beginWriteArray(QStringLiteral("printers/extra"), static_cast<int>(printers.size()));
    for (int i = 0; i < static_cast<int>(printers.size()); ++i) {
        settings.setArrayIndex(i);
        write_fields(settings, QString(), printers[static_cast<std::size_t>(i)]);
    }
    settings.endArray();
}

// Selecting comes first: width, code page, copies and ticket are set only once there is a printer,
// so a false return leaves those four untouched.
bool apply(const PrinterSettings& s, ThermalPrinter& printer) {
    if (s.network) {
        // The same fallback as in target(), but the text goes over as it is and the printer
        // decides whether it can be read.
        if (!printer.select_network_printer(s.address.isEmpty() ? s.name : s.address)) return false;
    } else {
        if (s.name.isEmpty()) return false;
        printer.select_printer(s.name);
    }
    printer.set_paper_width(s.paper_width);
    printer.set_code_page(s.code_page);
    printer.set_copies(s.copies);
    printer.set_ticket(s.ticket);
    return true;
}

PrinterSettings of(const ThermalPrinter& printer) {
    PrinterSettings s;
    s.network = printer.is_network();
    s.name = printer.printer_name().value_or(QString());
    // A network printer's name is its address, so both fields get it and a later apply() or
    // target() finds it in either. With no printer selected the name stays empty, which apply()
    // refuses for a system printer.
    if (s.network) s.address = s.name;
    s.paper_width = printer.paper_width();
    s.code_page = printer.code_page();
    s.copies = printer.copies();
    s.ticket = printer.ticket();
    return s;
}

QString ticket_label(TicketType ticket) {
    return ticket == TicketType::Kitchen ? QStringLiteral("Cozinha (sem valores)")
                                         : QStringLiteral("Comprovante completo");
}

QString copies_label(int copies) {
    return copies == 1 ? QStringLiteral("1 via") : QStringLiteral("%1 vias").arg(copies);
}

} // namespace printer_settings
