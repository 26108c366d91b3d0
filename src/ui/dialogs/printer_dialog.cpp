/*
 * Lets the user choose a printer, paper width, code page, copies and ticket type, try them with a
 * test page and save them. It works in two modes: for the station's main printer, where saving
 * changes the printer in force and the settings store, and for one additional printer, where the
 * choice is only kept for the caller. Listing and test printing run as jobs on copies of the
 * printer and return Json to callbacks that update the widgets. Both saving and testing read the
 * screen through _chosen() and refuse an empty target through _unusable(). The additional printers
 * stay in memory until the main dialog is saved.
 */
#include "ui/dialogs/printer_dialog.h"

#include "api/api_runner.h"
#include "services/net_printer.h"
#include "services/printer.h"
#include "ui/dialogs/extra_printers_dialog.h"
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
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString GROUP_STYLE = QStringLiteral(
    "QGroupBox { color: #94a3b8; font-size: 11px; font-weight: bold; text-transform: uppercase; "
    "border: 1px solid #334155; border-radius: 8px; margin-top: 10px; padding-top: 14px; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 6px; }");

const QString COMBO_STYLE = styles::dark_combo(QStringLiteral("10px 14px"), 13);

const QString FIELD_STYLE = styles::dark_field(QStringLiteral("QLineEdit"), QStringLiteral("10px 14px"), 13);
const QString SPIN_STYLE = styles::dark_field(QStringLiteral("QSpinBox"), QStringLiteral("8px 12px"), 13);
// The spin box's steps as buttons of their own beside it: Qt draws no arrow
// of its own on a styled spin box.
const QString STEP_BUTTON_STYLE = QStringLiteral(
    "QPushButton { background: #1e293b; color: #e2e8f0; border: 1px solid #334155; "
    "border-radius: 8px; font-size: 15px; font-weight: bold; min-width: 34px; max-width: 34px; "
    "min-height: 34px; max-height: 34px; padding: 0; }"
    "QPushButton:hover { background: #334155; }"
    "QPushButton:disabled { color: #475569; }");
const QString FIELD_LABEL_STYLE = QStringLiteral("color: #94a3b8; font-size: 11px;");
const QString SMALL_BUTTON_STYLE = QStringLiteral(
    "QPushButton { background: #1e293b; color: #94a3b8; border: 1px solid #334155; "
    "border-radius: 6px; padding: 6px 12px; font-size: 11px; }"
    "QPushButton:hover { background: #334155; }");

const QString RADIO_STYLE = QStringLiteral("QRadioButton { color: #e2e8f0; font-size: 13px; }");
const QString CHECKBOX_STYLE = QStringLiteral("QCheckBox { color: #e2e8f0; font-size: 13px; }");

// These texts are compared with the stored paper width and are also what gets saved, so changing
// one makes older settings fall back to 80mm.
const QString WIDTH_58 = QStringLiteral("58mm");
const QString WIDTH_80 = QStringLiteral("80mm");
// Item data of the first code page entry, which is also the one an unknown stored value falls back
// to.
const QString ASCII = QStringLiteral("ascii");
// Item data of the network entry, in a role of its own.
constexpr int NETWORK_ROLE = Qt::UserRole + 1;

} // namespace

namespace {

// A job hands its result back as Json, so the records are packed here and unpacked by from_json().
// The keys must be the same in both.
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

// Anything but an array gives an empty list, which _show_printers() presents as no printer found.
// A missing text becomes an empty string, and a missing is_thermal becomes false.
std::vector<PrinterRecord> from_json(const Json& list) {
    std::vector<PrinterRecord> printers;
    if (!list.is_array()) return printers;
    auto text = [](const Json& record, const char* key) {
        return QString::fromStdString(record.value(key, std::string()));
    };
    // The braces fill the record by position: name, port, driver, is_thermal, system_name.
    // Reordering the members of PrinterRecord means reordering these too.
    for (const Json& r : list)
        printers.push_back({text(r, "name"), text(r, "port"), text(r, "driver"),
                            r.value("is_thermal", false), text(r, "system_name")});
    return printers;
}

} // namespace

// Only a caption: the entry is recognised by its NETWORK_ROLE data, so the text can change freely.
const QString PrinterDialog::NETWORK_ENTRY = QStringLiteral("Impressora de rede (IP)...");

// Main printer mode. The stored settings are read first because the later steps use them:
// _show_printers() picks the entry from _initial, and _apply_initial() fills the other fields and
// the count of additional printers. An empty target means no printer was configured yet. The
// printer passed in is the one in force, which _save() changes.
PrinterDialog::PrinterDialog(ThermalPrinter& p, ApiRunner& runner, QWidget* parent)
    : QDialog(parent), printer(p), _runner(runner), _editing_entry(false) {
    auto settings = constants::open_settings();
    _initial = printer_settings::read_main(*settings);
    _has_initial = !_initial.target().isEmpty();
    _extra = printer_settings::read_extra(*settings);
    _setup_ui();
    window_fit::keep_on_screen(this);
    _load_printers();
    _apply_initial();
}

// Entry mode, for one of the additional printers. The dialog works on its own copy of the given
// printer, so the one in force is left alone. Members are initialised in the order of their
// declaration, so _own_printer has to be declared before printer, which is bound to it. The taken
// list holds the targets this entry may not repeat.
PrinterDialog::PrinterDialog(const ThermalPrinter& like, const PrinterSettings& entry, const QStringList& taken,
                             ApiRunner& runner, QWidget* parent)
    : QDialog(parent),
      _own_printer(std::make_unique<ThermalPrinter>(like)),
      printer(*_own_printer),
      _runner(runner),
      _editing_entry(true),
      _initial(entry),
      _has_initial(!entry.target().isEmpty()),
      _taken(taken) {
    _setup_ui();
    window_fit::keep_on_screen(this);
    _load_printers();
    _apply_initial();
}

// Defined here, where ThermalPrinter is a complete type, as the unique_ptr holding the dialog's
// own copy needs that to delete it.
PrinterDialog::~PrinterDialog() = default;

// Builds the widgets with neutral defaults; _apply_initial() then puts the saved values over them,
// and the printer list stays empty until the first listing arrives. The automatic printing group
// exists only in main mode, so code shared by both modes has to check its pointers before using
// them.
void PrinterDialog::_setup_ui() {
    setWindowTitle(QStringLiteral("Configurar Impressora"));
    setMinimumSize(520, 460);
    auto* layout = styles::dialog_frame(this, QStringLiteral("Configuração de Impressão"), styles::DialogRoom::Roomy);

    // Printer choice.
    auto* printer_group = new QGroupBox(QStringLiteral("Impressora"));
    printer_group->setStyleSheet(GROUP_STYLE);
    auto* printer_layout = new QVBoxLayout(printer_group);
    printer_layout->setSpacing(8);
    printer_combo = new QComboBox;
    printer_combo->setObjectName(QStringLiteral("printer-combo"));
    printer_combo->setStyleSheet(COMBO_STYLE);
    printer_layout->addWidget(printer_combo);
    connect(printer_combo, &QComboBox::currentIndexChanged, this, &PrinterDialog::_on_printer_chosen);

    // A printer on the network, reached on its raw port.
    network_fields = new QWidget;
    network_fields->setObjectName(QStringLiteral("network-fields"));
    auto* network_layout = new QHBoxLayout(network_fields);
    network_layout->setContentsMargins(0, 0, 0, 0);
    network_layout->setSpacing(8);
    auto* address_column = new QVBoxLayout;
    address_column->setSpacing(4);
    auto* address_label = new QLabel(QStringLiteral("Endereço"));
    address_label->setStyleSheet(FIELD_LABEL_STYLE);
    address_edit = new QLineEdit;
    address_edit->setObjectName(QStringLiteral("network-address"));
    address_edit->setPlaceholderText(QStringLiteral("192.168.0.50"));
    address_edit->setStyleSheet(FIELD_STYLE);
    address_column->addWidget(address_label);
    address_column->addWidget(address_edit);
    auto* port_column = new QVBoxLayout;
    port_column->setSpacing(4);
    auto* port_label = new QLabel(QStringLiteral("Porta"));
    port_label->setStyleSheet(FIELD_LABEL_STYLE);
    // The default port stays for a new network printer and is replaced by _apply_initial() when a
    // saved address can be parsed.
    port_edit = new QLineEdit(QString::number(net_printer::DEFAULT_PORT));
    port_edit->setObjectName(QStringLiteral("network-port"));
    // The validator stops text such as 70000, but an empty field is still possible while editing,
    // so _chosen() parses the address again as a whole.
    port_edit->setValidator(new QIntValidator(1, 65535, port_edit));
    port_edit->setStyleSheet(FIELD_STYLE);
    port_edit->setFixedWidth(110);
    port_column->addWidget(port_label);
    port_column->addWidget(port_edit);
    network_layout->addLayout(address_column, 1);
    network_layout->addLayout(port_column);
    // Hidden until _on_printer_chosen() finds the network entry selected.
    network_fields->hide();
    printer_layout->addWidget(network_fields);

    refresh_btn = new QPushButton(QStringLiteral("Atualizar Lista"));
    refresh_btn->setStyleSheet(SMALL_BUTTON_STYLE);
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
    // Keeps the two buttons exclusive, which is why _selected_width() needs to look at only one of
    // them.
    auto* widths = new QButtonGroup(this);
    widths->addButton(radio_80mm);
    widths->addButton(radio_58mm);
    paper_layout->addWidget(radio_80mm);
    paper_layout->addWidget(radio_58mm);
    paper_layout->addStretch();
    layout->addWidget(paper_group);

    // Whether this station prints by itself: with two stations, one prints.
    // What the station does is set with its main printer.
    if (!_editing_entry) {
        auto* auto_group = new QGroupBox(QStringLiteral("Impressão Automática"));
        auto_group->setStyleSheet(GROUP_STYLE);
        auto* auto_layout = new QVBoxLayout(auto_group);
        auto_print_checkbox = new QCheckBox(QStringLiteral("Imprimir pedidos aceitos automaticamente nesta estação"));
        auto_print_checkbox->setObjectName(QStringLiteral("auto-print-checkbox"));
        auto_print_checkbox->setStyleSheet(CHECKBOX_STYLE);
        styles::apply_dark_indicator_palette(auto_print_checkbox);
        auto_print_checkbox->setChecked(true);
        auto_layout->addWidget(auto_print_checkbox);
        // The station's other printers: each prints every accepted order too.
        auto* extra_row = new QHBoxLayout;
        extra_row->setSpacing(10);
        extra_btn = new QPushButton(QStringLiteral("Outras impressoras..."));
        extra_btn->setObjectName(QStringLiteral("extra-printers-button"));
        extra_btn->setStyleSheet(SMALL_BUTTON_STYLE);
        connect(extra_btn, &QPushButton::clicked, this, &PrinterDialog::_edit_extra_printers);
        extra_label = new QLabel;
        extra_label->setObjectName(QStringLiteral("extra-printers-count"));
        extra_label->setStyleSheet(QStringLiteral("color: #64748b; font-size: 11px;"));
        extra_row->addWidget(extra_btn);
        extra_row->addWidget(extra_label);
        extra_row->addStretch();
        auto_layout->addLayout(extra_row);
        layout->addWidget(auto_group);
    }

    // Character table of the receipts.
    auto* code_page_group = new QGroupBox(QStringLiteral("Acentuação"));
    code_page_group->setStyleSheet(GROUP_STYLE);
    auto* code_page_layout = new QVBoxLayout(code_page_group);
    code_page_layout->setSpacing(8);
    code_page_combo = new QComboBox;
    code_page_combo->setObjectName(QStringLiteral("code-page-combo"));
    code_page_combo->setStyleSheet(COMBO_STYLE);
    // The item data is the value that gets saved. The default must stay first, because
    // _apply_initial() falls back to index 0.
    code_page_combo->addItem(QStringLiteral("Sem acentos (padrão)"), ASCII);
    code_page_combo->addItem(QStringLiteral("Português — CP860"), QStringLiteral("cp860"));
    code_page_combo->addItem(QStringLiteral("Europa Ocidental — CP850"), QStringLiteral("cp850"));
    code_page_layout->addWidget(code_page_combo);
    layout->addWidget(code_page_group);

    // How many copies of each order, and which ticket.
    auto* copies_row = new QHBoxLayout;
    copies_row->setSpacing(14);
    auto* copies_group = new QGroupBox(QStringLiteral("Vias"));
    copies_group->setStyleSheet(GROUP_STYLE);
    auto* copies_layout = new QVBoxLayout(copies_group);
    copies_spin = new QSpinBox;
    copies_spin->setObjectName(QStringLiteral("copies-spin"));
    // The range also guards loaded values: setValue() clamps, so a stored 0 shows, and saves, as
    // 1.
    copies_spin->setRange(1, ThermalPrinter::MAX_COPIES);
    copies_spin->setValue(1);
    copies_spin->setStyleSheet(SPIN_STYLE);
    copies_spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    copies_spin->setAlignment(Qt::AlignCenter);
    auto* fewer = new QPushButton(QStringLiteral("−"));
    auto* more = new QPushButton(QStringLiteral("+"));
    fewer->setObjectName(QStringLiteral("copies-fewer"));
    more->setObjectName(QStringLiteral("copies-more"));
    auto* steps = new QHBoxLayout;
    steps->setSpacing(6);
    for (QPushButton* b : {fewer, more}) {
        b->setStyleSheet(STEP_BUTTON_STYLE);
        // Clicking a step leaves the keyboard focus where it was, and Tab skips both buttons.
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(fewer, &QPushButton::clicked, copies_spin, &QSpinBox::stepDown);
    connect(more, &QPushButton::clicked, copies_spin, &QSpinBox::stepUp);
    // Greys out the step that would leave the range: at 1 copy "−" is disabled, and at MAX_COPIES
    // "+" is.
    const auto at_ends = [this, fewer, more](int n) {
        fewer->setEnabled(n > copies_spin->minimum());
        more->setEnabled(n < copies_spin->maximum());
    };
    connect(copies_spin, &QSpinBox::valueChanged, this, at_ends);
    // Called once by hand, since valueChanged reports only later changes and the spin box already
    // stands at its minimum.
    at_ends(copies_spin->value());
    steps->addWidget(fewer);
    steps->addWidget(copies_spin, 1);
    steps->addWidget(more);
    copies_layout->addLayout(steps);
    copies_row->addWidget(copies_group, 1);
    auto* ticket_group = new QGroupBox(QStringLiteral("Tipo de via"));
    ticket_group->setStyleSheet(GROUP_STYLE);
    auto* ticket_layout = new QVBoxLayout(ticket_group);
    ticket_combo = new QComboBox;
    ticket_combo->setObjectName(QStringLiteral("ticket-combo"));
    ticket_combo->setStyleSheet(COMBO_STYLE);
    // Each entry carries its ticket key, which _chosen() turns back into a TicketType. Receipt
    // comes first and so is the fallback for a key that is not found.
    for (const TicketType t : {TicketType::Receipt, TicketType::Kitchen})
        ticket_combo->addItem(printer_settings::ticket_label(t), ticket_key(t));
    ticket_layout->addWidget(ticket_combo);
    copies_row->addWidget(ticket_group, 2);
    layout->addLayout(copies_row);

    status_label = new QLabel;
    status_label->setObjectName(QStringLiteral("printer-status"));
    // Printer names are shown here, and they must appear literally instead of being read as
    // markup.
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

// Starts a listing, at opening and again on each "Atualizar Lista". It returns before the list is
// there, and the callback fills the combo and gives the buttons back.
void PrinterDialog::_load_printers() {
    // Listing runs the spooler or lpstat: off the UI thread, with a copy of
    // the printer; the buttons wait for the list.
    refresh_btn->setEnabled(false);
    test_btn->setEnabled(false);
    save_btn->setEnabled(false);
    // The copy is made here, when the lambda is built, so the job never touches the printer the
    // dialog refers to. The lambda is mutable so that the job may call non-const methods on that
    // copy.
    _runner.run(this, [job = printer]() mutable { return to_json(job.get_available_printers()); },
                [this](const Json& list) {
                    refresh_btn->setEnabled(true);
                    // A test page still printing keeps its button.
                    test_btn->setEnabled(!_testing);
                    save_btn->setEnabled(true);
                    // The order counts: _show_printers() still needs to see _first_listing set to
                    // restore a saved network printer, and it writes the count into the status
                    // line, which _show_saved_choice() then replaces the first time.
                    _show_printers(from_json(list));
                    if (_first_listing) {
                        _first_listing = false;
                        _show_saved_choice();
                    }
                });
}

// Rebuilds the combo as a first entry without data, the printers found, and the network entry
// last. The item data is the system_name, while the text is only for display and may carry a
// printer symbol.
void PrinterDialog::_show_printers(const std::vector<PrinterRecord>& printers) {
    // The choice on screen survives the listing when it is the network entry.
    const bool network_was_chosen = !_first_listing && _network_chosen();
    // Clearing and refilling would otherwise send currentIndexChanged for states in between. The
    // handler is called once by hand at the end instead.
    const QSignalBlocker quiet(printer_combo);
    printer_combo->clear();
    if (printers.empty()) {
        printer_combo->addItem(QStringLiteral("Nenhuma impressora encontrada"), QVariant());
        status_label->setText(QStringLiteral("Nenhuma impressora encontrada.\n"
                                             "Verifique se a impressora está ligada e instalada no Windows."));
    } else {
        printer_combo->addItem(QStringLiteral("Selecionar impressora..."), QVariant());
        for (const PrinterRecord& record : printers) {
            const QString text = record.is_thermal ? record.name + QStringLiteral("  🖨️") : record.name;
            printer_combo->addItem(text, record.system_name);
        }
        status_label->setText(QStringLiteral("%1 impressora(s) encontrada(s).").arg(printers.size()));
    }
    // A printer on the network needs no driver: always on offer.
    printer_combo->addItem(NETWORK_ENTRY, QVariant());
    // The network entry has just been added, so it is the last one. Its ordinary data is as empty
    // as that of the first entry, and this role is what tells them apart.
    printer_combo->setItemData(printer_combo->count() - 1, true, NETWORK_ROLE);

    // The network entry is selected if it was on screen before this listing, or on the first
    // listing if the saved printer is a network one. Otherwise a saved local printer is looked up
    // by its system_name.
    if (network_was_chosen || (_first_listing && _has_initial && _initial.network)) {
        printer_combo->setCurrentIndex(printer_combo->count() - 1);
    } else if (_has_initial && !_initial.network) {
        // A saved printer that is not in the list gives -1, and the first entry, which names no
        // printer, stays selected.
        const int index = printer_combo->findData(_initial.name);
        if (index >= 0) printer_combo->setCurrentIndex(index);
    }
    // The blocked signals did not reach this handler, so the address fields are brought in line
    // with the selection here.
    _on_printer_chosen();
}

void PrinterDialog::_on_printer_chosen() { network_fields->setVisible(_network_chosen()); }

// False while the combo is still empty, because the data of no item is an invalid QVariant and
// converts to false.
bool PrinterDialog::_network_chosen() const {
    return printer_combo->currentData(NETWORK_ROLE).toBool();
}

// Fills everything but the printer selection, which has to wait for the listing. It therefore does
// not matter whether the list arrives before or after.
void PrinterDialog::_apply_initial() {
    if (_initial.paper_width == WIDTH_58)
        radio_58mm->setChecked(true);
    else
        radio_80mm->setChecked(true);
    // An unknown value shows, and saves, as the default.
    code_page_combo->setCurrentIndex(std::max(0, code_page_combo->findData(_initial.code_page)));
    copies_spin->setValue(_initial.copies);
    ticket_combo->setCurrentIndex(std::max(0, ticket_combo->findData(ticket_key(_initial.ticket))));
    if (_initial.network) {
        // If the saved target cannot be parsed, the address stays blank and the port keeps its
        // default.
        if (const auto a = net_printer::parse_address(_initial.target().toStdString())) {
            address_edit->setText(QString::fromStdString(a->host));
            port_edit->setText(QString::number(a->port));
        }
    }
    // Null in entry mode. In main mode automatic printing counts as on when nothing was stored.
    if (auto_print_checkbox)
        auto_print_checkbox->setChecked(constants::open_settings()->value(constants::KEY_PRINTER_AUTO, true).toBool());
    _show_extra_count();
}

// Shown once the first listing is in, over its count.
void PrinterDialog::_show_saved_choice() {
    // Without a saved printer the count from the listing stays on screen.
    if (_has_initial)
        status_label->setText(QStringLiteral("Configuração anterior: %1 (%2)").arg(_initial.target(), _initial.paper_width));
}

// Entry mode has no such label, hence the early return. The texts are separate for 0, 1 and more,
// so 3 gives "3 impressoras adicionais".
void PrinterDialog::_show_extra_count() {
    if (!extra_label) return;
    const auto n = static_cast<int>(_extra.size());
    extra_label->setText(n == 0   ? QStringLiteral("Nenhuma impressora adicional")
                         : n == 1 ? QStringLiteral("1 impressora adicional")
                                  : QStringLiteral("%1 impressoras adicionais").arg(n));
}

// Replaces the list in memory and refreshes the count. Nothing is stored until _save() in main
// mode.
void PrinterDialog::set_extra_printers(std::vector<PrinterSettings> printers) {
    _extra = std::move(printers);
    _show_extra_count();
}

QString PrinterDialog::_selected_width() const { return radio_58mm->isChecked() ? WIDTH_58 : WIDTH_80; }

QString PrinterDialog::_selected_code_page() const { return code_page_combo->currentData().toString(); }

// setStyleSheet() replaces the whole style, so the font size has to be repeated along with the new
// colour.
void PrinterDialog::_set_status(const QString& text, const QString& color) {
    status_label->setText(text);
    status_label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(color));
}

// Reads the screen into one PrinterSettings, the common source for testing, saving and the list of
// taken printers. It shows no message: a network address that cannot be parsed simply stays empty,
// and callers find that out through _unusable() or an empty target.
PrinterSettings PrinterDialog::_chosen() const {
    PrinterSettings chosen;
    if (_network_chosen()) {
        chosen.network = true;
        QString host = address_edit->text().trimmed();
        // An IPv6 address goes in brackets before its port.
        if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) host = QLatin1Char('[') + host + QLatin1Char(']');
        const auto parsed = net_printer::parse_address((host + QLatin1Char(':') + port_edit->text().trimmed()).toStdString());
        if (!host.isEmpty() && parsed) chosen.address = QString::fromStdString(net_printer::address_text(*parsed));
        // A network printer has no system name, so its address serves as its name too.
        chosen.name = chosen.address;
    } else {
        chosen.name = printer_combo->currentData().toString();
    }
    chosen.paper_width = _selected_width();
    chosen.code_page = _selected_code_page();
    chosen.copies = copies_spin->value();
    chosen.ticket = ticket_from_key(ticket_combo->currentData().toString());
    return chosen;
}

// Returns the warning to show, or an empty string when there is a target to print to. Only the
// text depends on for_test; the condition is the same for testing and saving.
QString PrinterDialog::_unusable(const PrinterSettings& chosen, bool for_test) const {
    if (!chosen.target().isEmpty()) return {};
    if (_network_chosen()) return QStringLiteral("Informe o endereço e a porta da impressora de rede.");
    return for_test ? QStringLiteral("Selecione uma impressora primeiro.") : QStringLiteral("Selecione uma impressora.");
}

// Prints a test page with the settings on screen, saved or not. One test runs at a time: _testing
// blocks a second call until the callback has cleared it.
void PrinterDialog::_test_print() {
    if (_testing)
        return;
    const PrinterSettings chosen = _chosen();
    if (const QString warning = _unusable(chosen, /*for_test=*/true); !warning.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Aviso"), warning);
        return;
    }

    _set_status(QStringLiteral("Enviando teste de impressão..."), QStringLiteral("#fbbf24"));

    // A copy set up as the dialog says: the printer in force, its width and
    // its code page stay as they are until "Salvar".
    ThermalPrinter trial = printer;
    // From here on the trial copy carries everything the job needs, so later changes on screen do
    // not affect a test already started.
    printer_settings::apply(chosen, trial);
    // Kept apart for the callback, because another printer may be selected by the time the result
    // arrives.
    const QString target = chosen.target();

    // On screen before anything is sent.
    status_label->repaint();
    _testing = true;
    test_btn->setEnabled(false);
    _runner.run(
        this,
        [job = std::move(trial)]() mutable {
            // The reason is read from the same copy right after printing, as the copy goes away
            // with the job.
            const bool printed = job.print_test();
            return Json{{"printed", printed}, {"reason", job.last_error().toStdString()}};
        },
        [this, target](const Json& result) {
            _testing = false;
            test_btn->setEnabled(true);
            const bool printed = result.value("printed", false);
            // Sent before _on_test_printed(), whose message box waits for the user and would hold
            // the result back from listeners until it is closed.
            emit test_page_result(target, printed, QString::fromStdString(result.value("reason", std::string())));
            _on_test_printed(printed);
        });
}

// Reports the outcome twice, in the status line, which stays, and in a message box. It changes no
// settings in either case.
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

// Opens the list of additional printers on a copy of the work so far. The main printer counted as
// taken is the one on screen, not the saved one, and with none chosen the list starts empty. Only
// an accepted list replaces _extra, which is still unsaved at that point.
void PrinterDialog::_edit_extra_printers() {
    QStringList taken;
    if (const QString main = _chosen().target(); !main.isEmpty()) taken << main;
    ExtraPrintersDialog list(printer, _extra, taken, _runner, this);
    // The list is a dialog of its own, so its test results are passed on through this dialog's
    // signal, and a listener needs only one connection.
    connect(&list, &ExtraPrintersDialog::test_page_result, this, &PrinterDialog::test_page_result);
    if (list.exec() == QDialog::Accepted) set_extra_printers(list.printers());
}

// Checks the choice, then ends in one of two ways: entry mode keeps it in _entry for the caller,
// and main mode applies it, announces it and stores it. The checks come first so that a refused
// choice changes nothing.
void PrinterDialog::_save() {
    const PrinterSettings chosen = _chosen();
    if (const QString warning = _unusable(chosen, /*for_test=*/false); !warning.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Aviso"), warning);
        return;
    }
    // One printer, one place in the list: the ledger knows each by its name.
    const bool taken = _editing_entry ? _taken.contains(chosen.target())
                                      : std::any_of(_extra.begin(), _extra.end(), [&](const PrinterSettings& e) {
                                            return e.target() == chosen.target();
                                        });
    if (taken) {
        QMessageBox::warning(this, QStringLiteral("Aviso"),
                             QStringLiteral("A impressora %1 já está entre as impressoras desta estação.").arg(chosen.target()));
        return;
    }

    if (_editing_entry) {
        // Kept for the list: the main dialog's "Salvar" writes it.
        _entry = chosen;
        // Must return before the code below, which uses the automatic printing checkbox that entry
        // mode never creates and would change the printer and the store.
        accept();
        return;
    }

    const bool auto_print = auto_print_checkbox->isChecked();
    // The printer and the listeners get the new values before the store is written, so they take
    // effect even when writing fails.
    printer_settings::apply(chosen, printer);
    emit auto_print_chosen(auto_print);
    emit extra_printers_chosen(_extra);

    {
        auto settings = constants::open_settings();
        printer_settings::write_main(*settings, chosen);
        printer_settings::write_extra(*settings, _extra);
        settings->setValue(constants::KEY_PRINTER_AUTO, auto_print);
        // Forces the write now, so that the status checked next covers it. After a failure the
        // dialog stays open and "Salvar" can be tried again.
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

    // Reached only when the store reported no error. The dialog closes as accepted once the
    // message has been dismissed.
    _set_status(QStringLiteral("✅ Configurações salvas com sucesso!"), QStringLiteral("#10b981"));
    QMessageBox::information(this, QStringLiteral("Salvo"),
                             QStringLiteral("Configuração da impressora salva com sucesso!"));
    accept();
}
