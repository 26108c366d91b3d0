#include "services/printer.h"

#include "services/receipt.h"

// Filled in by the printing work.
const QMap<QString, int>& ThermalPrinter::PAPER_WIDTHS() {
    static const QMap<QString, int> widths = {{"58mm", 32}, {"80mm", 48}};
    return widths;
}
ThermalPrinter::ThermalPrinter() = default;
ThermalPrinter::~ThermalPrinter() = default;
std::vector<PrinterRecord> ThermalPrinter::get_available_printers() { return {}; }
bool ThermalPrinter::_is_thermal_printer(const QString&, const QString&) { return false; }
bool ThermalPrinter::select_printer(const QString& name) {
    _printer_name = name;
    return true;
}
void ThermalPrinter::set_paper_width(const QString& width) {
    if (PAPER_WIDTHS().contains(width)) {
        _paper_width = width;
        _chars_per_line = PAPER_WIDTHS().value(width);
    }
}
bool ThermalPrinter::print_order(const Json&, const Json&) { return false; }
bool ThermalPrinter::print_test() { return false; }
