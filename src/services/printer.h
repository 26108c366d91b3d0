#pragma once

#include "api/json.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One installed printer as listed for the operator.
struct PrinterRecord {
    QString name;
    QString port;
    QString driver;
    bool is_thermal = false;
    QString system_name; // what is selected, printed to and saved
};

// The receipt printer service. Filled in by the printing work; the public
// operations below are what the windows use.
class ThermalPrinter {
public:
    static const QMap<QString, int>& PAPER_WIDTHS();

    ThermalPrinter();
    ~ThermalPrinter();

    std::vector<PrinterRecord> get_available_printers();
    static bool _is_thermal_printer(const QString& name, const QString& port);

    bool select_printer(const QString& name);
    void set_paper_width(const QString& width);
    bool is_configured() const { return _printer_name.has_value(); }
    std::optional<QString> printer_name() const { return _printer_name; }
    QString paper_width() const { return _paper_width; }
    int chars_per_line() const { return _chars_per_line; }

    // Throws ReceiptError when the receipt cannot be laid out.
    bool print_order(const Json& order, const Json& store);
    bool print_test();

private:
    QString _paper_width = QStringLiteral("80mm");
    int _chars_per_line = 48;
    std::optional<QString> _printer_name;
};
