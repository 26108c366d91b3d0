#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class ThermalPrinter;

// Chooses the receipt printer and paper width, prints a test page and saves
// the choice. Works directly on the main window's shared ThermalPrinter, so a
// printer chosen by a test stays in force for the run even when cancelled.
class PrinterDialog : public QDialog {
    Q_OBJECT
public:
    PrinterDialog(ThermalPrinter& printer, QWidget* parent = nullptr);

    ThermalPrinter& printer;
    QComboBox* printer_combo = nullptr;
    QPushButton* refresh_btn = nullptr;
    QRadioButton* radio_80mm = nullptr;
    QRadioButton* radio_58mm = nullptr;
    // Item data: the code page's settings value ("ascii", "cp860", "cp850").
    QComboBox* code_page_combo = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* test_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* save_btn = nullptr;

public slots:
    void _load_printers();
    void _test_print();
    void _save();

private:
    void _setup_ui();
    void _load_saved_settings();
    QString _selected_width() const;
    QString _selected_code_page() const;
    void _set_status(const QString& text, const QString& color);
};
