#include "ui/dialogs/printer_dialog.h"

#include "api/api_runner.h"
#include "services/printer.h"
#include "ui/common/styles.h"
#include "ui/common/window_fit.h"
#include "utils/constants.h"
#include "utils/logging.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString GROUP_STYLE = QStringLiteral(
    "QGroupBox { color: #94a3b8; font-size: 11px; font-weight: bold; text-transform: uppercase; "
    "border: 1px solid #334155; border-radius: 8px; margin-top: 10px; padding-top: 14px; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 6px; }");

const QString COMBO_STYLE = styles::dark_combo(QStringLiteral("10px 14px"), 13);

const QString RADIO_STYLE = QStringLiteral("QRadioButton { color: #e2e8f0; font-size: 13px; }");
const QString CHECKBOX_STYLE = QStringLiteral("QCheckBox { color: #e2e8f0; font-size: 13px; }");

const QString WIDTH_58 = QStringLiteral("58mm");
const QString WIDTH_80 = QStringLiteral("80mm");
const QString ASCII = QStringLiteral("ascii");

} // namespace

namespace {

Json to_json(const std::vector<PrinterRecord>& printers) {
    Json list = Json::array();
    for (const PrinterRecord& r : printers)
        list.push_back(Json{{"name", r.name.toStdString()},
                            {"port", r.port.toStdString()},
                            {"driver", r.driver.toStdString()},
                            {"is_thermal", r.is_thermal},
                            {"system_name", r.system_name.toStdString()}});
    return list;
}

std::vector<PrinterRecord> from_json(const Json& list) {
    std::vector<PrinterRecord> printers;
    if (!list.is_array()) return printers;
    auto text = [](const Json& record, const char* key) {
        return QString::fromStdString(record.value(key, std::string()));
    };
    for (const Json& r : list)
        printers.push_back({text(r, "name"), text(r, "port"), text(r, "driver"),
                            r.value("is_thermal", false), text(r, "system_name")});
    return printers;
}

} // namespace

PrinterDialog::PrinterDialog(ThermalPrinter& p, ApiRunner& runner, QWidget* parent)
    : QDialog(parent), printer(p), _runner(runner) {
    _setup_ui();
    window_fit::keep_on_screen(this);
    _load_printers();
    _load_saved_settings();
}

void PrinterDialog::_setup_ui() {
    setWindowTitle(QStringLiteral("Configurar Impressora"));
    setMinimumSize(520, 460);
    setStyleSheet(styles::dialog_background(this));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Configuração de Impressão"));
    title->setStyleSheet(QStringLiteral("color: #f1f5f9; font-size: 16px; font-weight: bold;"));
    layout->addWidget(title);

    // Printer choice.
    auto* printer_group = new QGroupBox(QStringLiteral("Impressora"));
    printer_group->setStyleSheet(GROUP_STYLE);
    auto* printer_layout = new QVBoxLayout(printer_group);
    printer_layout->setSpacing(8);
    printer_combo = new QComboBox;
    printer_combo->setObjectName(QStringLiteral("printer-combo"));
    printer_combo->setStyleSheet(COMBO_STYLE);
    printer_layout->addWidget(printer_combo);
    refresh_btn = new QPushButton(QStringLiteral("Atualizar Lista"));
    refresh_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1e293b; color: #94a3b8; border: 1px solid #334155; "
        "border-radius: 6px; padding: 6px 12px; font-size: 11px; }"
        "QPushButton:hover { background: #334155; }"));
    connect(refresh_btn, &QPushButton::clicked, this, &PrinterDialog::_load_printers);
    printer_layout->addWidget(refresh_btn);
    layout->addWidget(printer_group);

    // Paper width.
    auto* paper_group = new QGroupBox(QStringLiteral("Largura do Papel"));
    paper_group->setStyleSheet(GROUP_STYLE);
    auto* paper_layout = new QHBoxLayout(paper_group);
    paper_layout->setSpacing(16);
    radio_80mm = new QRadioButton(QStringLiteral("80mm (padrão)"));
    radio_58mm = new QRadioButton(QStringLiteral("58mm (compacto)"));
    for (QRadioButton* radio : {radio_80mm, radio_58mm}) {
        radio->setStyleSheet(RADIO_STYLE);
        styles::apply_dark_indicator_palette(radio);
    }
    radio_80mm->setChecked(true);
    auto* widths = new QButtonGroup(this);
    widths->addButton(radio_80mm);
    widths->addButton(radio_58mm);
    paper_layout->addWidget(radio_80mm);
    paper_layout->addWidget(radio_58mm);
    paper_layout->addStretch();
    layout->addWidget(paper_group);

    // Whether this station prints by itself: with two stations, one prints.
    auto* auto_group = new QGroupBox(QStringLiteral("Impressão Automática"));
    auto_group->setStyleSheet(GROUP_STYLE);
    auto* auto_layout = new QVBoxLayout(auto_group);
    auto_print_checkbox = new QCheckBox(QStringLiteral("Imprimir pedidos aceitos automaticamente nesta estação"));
    auto_print_checkbox->setObjectName(QStringLiteral("auto-print-checkbox"));
    auto_print_checkbox->setStyleSheet(CHECKBOX_STYLE);
    styles::apply_dark_indicator_palette(auto_print_checkbox);
    auto_print_checkbox->setChecked(true);
    auto_layout->addWidget(auto_print_checkbox);
    layout->addWidget(auto_group);

    // Character table of the receipts.
    auto* code_page_group = new QGroupBox(QStringLiteral("Acentuação"));
    code_page_group->setStyleSheet(GROUP_STYLE);
    auto* code_page_layout = new QVBoxLayout(code_page_group);
    code_page_layout->setSpacing(8);
    code_page_combo = new QComboBox;
    code_page_combo->setObjectName(QStringLiteral("code-page-combo"));
    code_page_combo->setStyleSheet(COMBO_STYLE);
    code_page_combo->addItem(QStringLiteral("Sem acentos (padrão)"), ASCII);
    code_page_combo->addItem(QStringLiteral("Português — CP860"), QStringLiteral("cp860"));
    code_page_combo->addItem(QStringLiteral("Europa Ocidental — CP850"), QStringLiteral("cp850"));
    code_page_layout->addWidget(code_page_combo);
    layout->addWidget(code_page_group);

    status_label = new QLabel;
    status_label->setObjectName(QStringLiteral("printer-status"));
    status_label->setTextFormat(Qt::PlainText);
    status_label->setWordWrap(true);
    status_label->setStyleSheet(QStringLiteral("color: #64748b; font-size: 11px;"));
    layout->addWidget(status_label);

    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    test_btn = new QPushButton(QStringLiteral("Testar Impressão"));
    test_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1e293b; color: #94a3b8; border: 1px solid #334155; "
        "border-radius: 8px; padding: 10px 16px; font-size: 12px; font-weight: bold; }"
        "QPushButton:hover { background: #334155; }"));
    connect(test_btn, &QPushButton::clicked, this, &PrinterDialog::_test_print);
    buttons->addWidget(test_btn);
    buttons->addStretch();
    cancel_btn = new QPushButton(QStringLiteral("Cancelar"));
    cancel_btn->setStyleSheet(styles::cancel_button());
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_btn);
    save_btn = new QPushButton(QStringLiteral("Salvar"));
    save_btn->setStyleSheet(styles::save_button());
    connect(save_btn, &QPushButton::clicked, this, &PrinterDialog::_save);
    buttons->addWidget(save_btn);
    layout->addLayout(buttons);
}

void PrinterDialog::_load_printers() {
    // Listing runs the spooler or lpstat: off the UI thread, with a copy of
    // the printer; the buttons wait for the list.
    refresh_btn->setEnabled(false);
    test_btn->setEnabled(false);
    save_btn->setEnabled(false);
    _runner.run(this, [job = printer]() mutable { return to_json(job.get_available_printers()); },
                [this](const Json& list) {
                    refresh_btn->setEnabled(true);
                    // A test page still printing keeps its button.
                    test_btn->setEnabled(!_testing);
                    save_btn->setEnabled(true);
                    _show_printers(from_json(list));
                    if (_first_listing) {
                        _first_listing = false;
                        _show_saved_choice();
                    }
                });
}

void PrinterDialog::_show_printers(const std::vector<PrinterRecord>& printers) {
    printer_combo->clear();
    if (printers.empty()) {
        printer_combo->addItem(QStringLiteral("Nenhuma impressora encontrada"), QVariant());
        status_label->setText(QStringLiteral("Nenhuma impressora encontrada.\n"
                                             "Verifique se a impressora está ligada e instalada no Windows."));
        return;
    }

    printer_combo->addItem(QStringLiteral("Selecionar impressora..."), QVariant());
    for (const PrinterRecord& record : printers) {
        const QString text = record.is_thermal ? record.name + QStringLiteral("  🖨️") : record.name;
        printer_combo->addItem(text, record.system_name);
    }

    const QString saved = constants::open_settings()->value(constants::KEY_PRINTER_NAME, QString()).toString();
    if (!saved.isEmpty()) {
        const int index = printer_combo->findData(saved);
        if (index >= 0) printer_combo->setCurrentIndex(index);
    }

    status_label->setText(QStringLiteral("%1 impressora(s) encontrada(s).").arg(printers.size()));
}

void PrinterDialog::_load_saved_settings() {
    auto settings = constants::open_settings();
    const QString width = settings->value(constants::KEY_PAPER_WIDTH, WIDTH_80).toString();
    const QString code_page = settings->value(constants::KEY_CODE_PAGE, ASCII).toString();
    auto_print_checkbox->setChecked(settings->value(constants::KEY_PRINTER_AUTO, true).toBool());

    if (width == WIDTH_58)
        radio_58mm->setChecked(true);
    else
        radio_80mm->setChecked(true);
    // An unknown value shows, and saves, as the default.
    code_page_combo->setCurrentIndex(std::max(0, code_page_combo->findData(code_page)));
}

// Shown once the first listing is in, over its count.
void PrinterDialog::_show_saved_choice() {
    auto settings = constants::open_settings();
    const QString name = settings->value(constants::KEY_PRINTER_NAME, QString()).toString();
    const QString width = settings->value(constants::KEY_PAPER_WIDTH, WIDTH_80).toString();
    if (!name.isEmpty())
        status_label->setText(QStringLiteral("Configuração anterior: %1 (%2)").arg(name, width));
}

QString PrinterDialog::_selected_width() const { return radio_58mm->isChecked() ? WIDTH_58 : WIDTH_80; }

QString PrinterDialog::_selected_code_page() const { return code_page_combo->currentData().toString(); }

void PrinterDialog::_set_status(const QString& text, const QString& color) {
    status_label->setText(text);
    status_label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(color));
}

void PrinterDialog::_test_print() {
    if (_testing)
        return;
    const QString system_name = printer_combo->currentData().toString();
    if (system_name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Aviso"), QStringLiteral("Selecione uma impressora primeiro."));
        return;
    }

    _set_status(QStringLiteral("Enviando teste de impressão..."), QStringLiteral("#fbbf24"));

    // A copy set up as the dialog says: the printer in force, its width and
    // its code page stay as they are until "Salvar".
    ThermalPrinter trial = printer;
    trial.select_printer(system_name);
    trial.set_paper_width(_selected_width());
    trial.set_code_page(_selected_code_page());

    // On screen before anything is sent.
    status_label->repaint();
    _testing = true;
    test_btn->setEnabled(false);
    _runner.run(
        this,
        [job = std::move(trial)]() mutable {
            const bool printed = job.print_test();
            return Json{{"printed", printed}, {"reason", job.last_error().toStdString()}};
        },
        [this, system_name](const Json& result) {
            _testing = false;
            test_btn->setEnabled(true);
            const bool printed = result.value("printed", false);
            emit test_page_result(system_name, printed,
                                  QString::fromStdString(result.value("reason", std::string())));
            _on_test_printed(printed);
        });
}

void PrinterDialog::_on_test_printed(bool printed) {
    if (printed) {
        _set_status(QStringLiteral("✅ Teste enviado com sucesso! Verifique a impressora."), QStringLiteral("#10b981"));
        QMessageBox::information(this, QStringLiteral("Sucesso"),
                                 QStringLiteral("Recibo de teste enviado para a impressora!"));
    } else {
        _set_status(QStringLiteral("❌ Falha ao enviar. Verifique se a impressora está ligada e instalada."),
                    QStringLiteral("#ef4444"));
        QMessageBox::warning(this, QStringLiteral("Erro"),
                             QStringLiteral("Falha ao enviar para a impressora.\n"
                                            "\n"
                                            "Verifique:\n"
                                            "1. Se a impressora está ligada\n"
                                            "2. Se o driver está instalado\n"
                                            "3. Se nenhum outro programa está usando a impressora"));
    }
}

void PrinterDialog::_save() {
    const QString system_name = printer_combo->currentData().toString();
    if (system_name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Aviso"), QStringLiteral("Selecione uma impressora."));
        return;
    }

    const QString width = _selected_width();
    const QString code_page = _selected_code_page();
    const bool auto_print = auto_print_checkbox->isChecked();
    printer.select_printer(system_name);
    printer.set_paper_width(width);
    printer.set_code_page(code_page);
    emit auto_print_chosen(auto_print);

    {
        auto settings = constants::open_settings();
        settings->setValue(constants::KEY_PRINTER_NAME, system_name);
        settings->setValue(constants::KEY_PAPER_WIDTH, width);
        settings->setValue(constants::KEY_CODE_PAGE, code_page);
        settings->setValue(constants::KEY_PRINTER_AUTO, auto_print);
        settings->sync();
        // A store that cannot be written must not be reported as saved; the
        // selection above still holds for this run.
        if (settings->status() != QSettings::NoError) {
            qCCritical(lcPrinterDialog).noquote()
                << QStringLiteral("Erro ao salvar configuração da impressora: %1").arg(settings->fileName());
            _set_status(QStringLiteral("❌ Não foi possível salvar as configurações."), QStringLiteral("#ef4444"));
            QMessageBox::warning(this, QStringLiteral("Erro"),
                                 QStringLiteral("Não foi possível salvar a configuração da impressora."));
            return;
        }
    }

    _set_status(QStringLiteral("✅ Configurações salvas com sucesso!"), QStringLiteral("#10b981"));
    QMessageBox::information(this, QStringLiteral("Salvo"),
                             QStringLiteral("Configuração da impressora salva com sucesso!"));
    accept();
}
