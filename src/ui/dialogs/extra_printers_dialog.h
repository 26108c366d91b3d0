#pragma once

#include "services/printer_settings.h"

#include <QDialog>
#include <vector>

class ApiRunner;
class QLabel;
class QListWidget;
class QPushButton;
class ThermalPrinter;

// The list of a station's other printers ("Outras impressoras..."): add,
// edit, remove. Each is edited in the printer dialog with its own test
// page. Nothing is written here: "OK" hands the list back to the printer
// dialog, whose "Salvar" writes it.
class ExtraPrintersDialog : public QDialog {
    Q_OBJECT
public:
    // `like` lends its platform to the printers edited; `taken` holds the
    // names the station prints on besides these (its main printer).
    ExtraPrintersDialog(const ThermalPrinter& like, std::vector<PrinterSettings> printers, const QStringList& taken,
                        ApiRunner& runner, QWidget* parent = nullptr);

    const std::vector<PrinterSettings>& printers() const { return _printers; }
    // "cozinha — Cozinha (sem valores), 1 via, 80mm".
    static QString describe(const PrinterSettings& printer);

    QListWidget* list = nullptr;
    QLabel* empty_label = nullptr;
    QPushButton* add_btn = nullptr;
    QPushButton* edit_btn = nullptr;
    QPushButton* remove_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* ok_btn = nullptr;

signals:
    // A test page printed from one of the printers edited.
    void test_page_result(const QString& printer, bool printed, const QString& reason);

public slots:
    void _add();
    void _edit();
    void _remove();

private:
    void _show();
    // Opens the printer dialog on `entry`; true with `entry` changed when it
    // was saved.
    bool _edit_entry(PrinterSettings& entry, int index);

    const ThermalPrinter& _like;
    std::vector<PrinterSettings> _printers;
    QStringList _taken;
    ApiRunner& _runner;
};
