#pragma once

#include "api/json.h"
#include "services/printer_settings.h"

#include <QDialog>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;
class ApiRunner;
class ThermalPrinter;
struct PrinterRecord;

// Chooses the receipt printer (a system printer or one on the network), its
// paper width, code page, copies and ticket, prints a test page and saves
// the choice, with whether this station prints accepted orders by itself and
// the station's other printers. The test page prints on a copy set up from
// the dialog's choices: only "Salvar" changes the main window's shared
// ThermalPrinter, and only "Salvar" writes the settings.
//
// The same dialog edits one of the other printers (the second constructor):
// the same fields and test page, and "Salvar" keeps the choice in entry()
// for the list of printers, writing nothing.
class PrinterDialog : public QDialog {
    Q_OBJECT

    // An edited printer's own copy (before `printer`, which may refer to it).
    std::unique_ptr<ThermalPrinter> _own_printer;

public:
    // The listing and the test page run on the runner's printer lane.
    PrinterDialog(ThermalPrinter& printer, ApiRunner& runner, QWidget* parent = nullptr);
    // One of the station's other printers, from `entry` (an empty one for a
    // new printer); `like` lends its platform; `taken` are the names the
    // station prints on already.
    PrinterDialog(const ThermalPrinter& like, const PrinterSettings& entry, const QStringList& taken,
                  ApiRunner& runner, QWidget* parent = nullptr);
    ~PrinterDialog() override;

    // The entry "Impressora de rede (IP)..." of the printer combo.
    static const QString NETWORK_ENTRY;

    ThermalPrinter& printer;
    QComboBox* printer_combo = nullptr;
    QPushButton* refresh_btn = nullptr;
    // Shown while the network entry is chosen: "Endereço" and "Porta".
    QWidget* network_fields = nullptr;
    QLineEdit* address_edit = nullptr;
    QLineEdit* port_edit = nullptr;
    QRadioButton* radio_80mm = nullptr;
    QRadioButton* radio_58mm = nullptr;
    // "Vias", 1 to 5; "Tipo de via", item data "receipt" / "kitchen".
    QSpinBox* copies_spin = nullptr;
    QComboBox* ticket_combo = nullptr;
    // Item data: the code page's settings value ("ascii", "cp860", "cp850").
    QComboBox* code_page_combo = nullptr;
    // "Imprimir pedidos aceitos automaticamente nesta estação" and
    // "Outras impressoras..." (absent when editing another printer).
    QCheckBox* auto_print_checkbox = nullptr;
    QPushButton* extra_btn = nullptr;
    QLabel* extra_label = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* test_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* save_btn = nullptr;

    // The station's other printers as the dialog holds them (saved with "Salvar").
    const std::vector<PrinterSettings>& extra_printers() const { return _extra; }
    void set_extra_printers(std::vector<PrinterSettings> printers);
    // What "Salvar" chose when editing another printer.
    const PrinterSettings& entry() const { return _entry; }

signals:
    // Once the test page has been tried on `printer`: whether it reached the
    // printer and, when not, why.
    void test_page_result(const QString& printer, bool printed, const QString& reason);
    // "Salvar" applied the choice: whether this station prints automatically,
    // and its other printers.
    void auto_print_chosen(bool enabled);
    void extra_printers_chosen(const std::vector<PrinterSettings>& printers);

public slots:
    void _load_printers();
    void _test_print();
    void _save();
    // Opens the list of the station's other printers.
    void _edit_extra_printers();

private:
    void _setup_ui();
    void _apply_initial();
    void _show_saved_choice();
    void _show_printers(const std::vector<PrinterRecord>& printers);
    void _on_printer_chosen();
    void _on_test_printed(bool printed);
    void _show_extra_count();
    // What the dialog's fields choose; an empty target when nothing usable
    // is chosen.
    PrinterSettings _chosen() const;
    bool _network_chosen() const;
    // The warning for a choice that cannot print, or an empty text.
    QString _unusable(const PrinterSettings& chosen, bool for_test) const;

    ApiRunner& _runner;
    const bool _editing_entry;
    PrinterSettings _initial;      // what the fields start from
    bool _has_initial = false;     // a printer was saved (or is being edited)
    QStringList _taken;
    std::vector<PrinterSettings> _extra;
    PrinterSettings _entry;
    bool _first_listing = true;
    bool _testing = false; // a test page is on its way to the printer
    QString _selected_width() const;
    QString _selected_code_page() const;
    void _set_status(const QString& text, const QString& color);
};
