#pragma once

#include "api/json.h"

#include <QDialog>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class ApiRunner;
class ThermalPrinter;
struct PrinterRecord;

// Chooses the receipt printer and paper width, prints a test page and saves
// the choice, with whether this station prints accepted orders by itself.
// The test page prints on a copy set up from the dialog's choices: only
// "Salvar" changes the main window's shared ThermalPrinter.
class PrinterDialog : public QDialog {
    Q_OBJECT
public:
    // The listing and the test page run on the runner's printer lane.
    PrinterDialog(ThermalPrinter& printer, ApiRunner& runner, QWidget* parent = nullptr);

    ThermalPrinter& printer;
    QComboBox* printer_combo = nullptr;
    QPushButton* refresh_btn = nullptr;
    QRadioButton* radio_80mm = nullptr;
    QRadioButton* radio_58mm = nullptr;
    // Item data: the code page's settings value ("ascii", "cp860", "cp850").
    QComboBox* code_page_combo = nullptr;
    // "Imprimir pedidos aceitos automaticamente nesta estação".
    QCheckBox* auto_print_checkbox = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* test_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* save_btn = nullptr;

signals:
    // Once the test page has been tried on `printer`: whether it reached the
    // printer and, when not, why.
    void test_page_result(const QString& printer, bool printed, const QString& reason);
    // "Salvar" applied the choice: whether this station prints automatically.
    void auto_print_chosen(bool enabled);

public slots:
    void _load_printers();
    void _test_print();
    void _save();

private:
    void _setup_ui();
    void _load_saved_settings();
    void _show_saved_choice();
    void _show_printers(const std::vector<PrinterRecord>& printers);
    void _on_test_printed(bool printed);

    ApiRunner& _runner;
    bool _first_listing = true;
    bool _testing = false; // a test page is on its way to the printer
    QString _selected_width() const;
    QString _selected_code_page() const;
    void _set_status(const QString& text, const QString& color);
};
