/*
 * Edits a list of additional printers on a private copy, which the caller reads back through
 * printers() once the dialog is accepted; cancelling simply leaves that copy unused. Row i of the
 * list widget stands for element i of the vector, and _show restores this match after each change.
 * Adding and editing share one path through the printer dialog, which is told the names already in
 * use. The printer and the runner given to the constructor are held by reference and must outlive
 * the dialog.
 */
#include "ui/dialogs/extra_printers_dialog.h"

#include "services/printer.h"
#include "ui/common/styles.h"
#include "ui/dialogs/printer_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString SMALL_BUTTON_STYLE = QStringLiteral(
    "QPushButton { background: #1e293b; color: #94a3b8; border: 1px solid #334155; "
    "border-radius: 6px; padding: 6px 12px; font-size: 11px; }"
    "QPushButton:hover { background: #334155; }"
    "QPushButton:disabled { color: #475569; }");

const QString LIST_STYLE =
    QStringLiteral("QListWidget { background: #1e293b; border: 1px solid #334155; border-radius: 8px;"
                   " color: #f1f5f9; font-size: 13px; padding: 4px; outline: none; }"
                   "QListWidget::item { padding: 8px 10px; border-radius: 6px; }"
                   "QListWidget::item:selected { background: #3730a3; color: #f1f5f9; }") +
    styles::dark_scroll_bars();

} // namespace

ExtraPrintersDialog::ExtraPrintersDialog(const ThermalPrinter& like, std::vector<PrinterSettings> printers,
                                         const QStringList& taken, ApiRunner& runner, QWidget* parent)
    : QDialog(parent), _like(like), _printers(std::move(printers)), _taken(taken), _runner(runner) {
    setWindowTitle(QStringLiteral("Outras Impressoras"));
    setMinimumSize(520, 380);
    auto* layout =
        styles::dialog_frame(this, QStringLiteral("Outras impressoras desta estação"), styles::DialogRoom::Roomy);
    auto* hint = new QLabel(QStringLiteral("Cada pedido aceito sai também em cada uma delas, "
                                           "com o seu tipo de via e o seu número de vias."));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 11px;"));
    layout->addWidget(hint);

    list = new QListWidget;
    list->setObjectName(QStringLiteral("extra-printers-list"));
    list->setStyleSheet(LIST_STYLE);
    // Moving the selection runs _show too, which is what turns the edit and remove buttons on and
    // off.
    connect(list, &QListWidget::currentRowChanged, this, [this] { _show(); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { _edit(); });
    layout->addWidget(list, 1);
    empty_label = new QLabel(QStringLiteral("Nenhuma impressora adicional."));
    empty_label->setStyleSheet(QStringLiteral("color: #64748b; font-size: 11px;"));
    layout->addWidget(empty_label);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    add_btn = new QPushButton(QStringLiteral("Adicionar..."));
    edit_btn = new QPushButton(QStringLiteral("Editar..."));
    remove_btn = new QPushButton(QStringLiteral("Remover"));
    for (QPushButton* b : {add_btn, edit_btn, remove_btn}) {
        b->setStyleSheet(SMALL_BUTTON_STYLE);
        actions->addWidget(b);
    }
    actions->addStretch();
    connect(add_btn, &QPushButton::clicked, this, &ExtraPrintersDialog::_add);
    connect(edit_btn, &QPushButton::clicked, this, &ExtraPrintersDialog::_edit);
    connect(remove_btn, &QPushButton::clicked, this, &ExtraPrintersDialog::_remove);
    layout->addLayout(actions);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    cancel_btn = new QPushButton(QStringLiteral("Cancelar"));
    cancel_btn->setStyleSheet(styles::cancel_button());
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    ok_btn = new QPushButton(QStringLiteral("OK"));
    ok_btn->setStyleSheet(styles::save_button());
    connect(ok_btn, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel_btn);
    buttons->addWidget(ok_btn);
    layout->addLayout(buttons);

    // All widgets must exist by now, as _show touches the list, the label and the buttons. It
    // fills the list with no row chosen; choosing the first one afterwards signals the change and
    // so enables the buttons.
    _show();
    if (!_printers.empty()) list->setCurrentRow(0);
}

QString ExtraPrintersDialog::describe(const PrinterSettings& p) {
    const QString where = p.network ? p.target() + QStringLiteral(" (rede)") : p.target();
    // One call with all four texts replaces the markers in a single pass, so a "%2" inside a
    // printer's name is left as it is.
    return QStringLiteral("%1 — %2, %3, %4")
        .arg(where, printer_settings::ticket_label(p.ticket), printer_settings::copies_label(p.copies), p.paper_width);
}

// Brings the widget in line with _printers. A different count means a printer was added or removed
// and the rows are rebuilt; with an equal count the texts are rewritten in place, which keeps the
// selection.
void ExtraPrintersDialog::_show() {
    const int row = list->currentRow();
    if (list->count() != static_cast<int>(_printers.size())) {
        // Clearing and selecting would signal a row change and enter _show again while the list is
        // only partly filled.
        const QSignalBlocker quiet(list);
        list->clear();
        for (const PrinterSettings& p : _printers) list->addItem(describe(p));
        // The row was read before the clearing, which loses it. After removing the last of three,
        // row 2 becomes min(2, 1) = 1; after removing the only one, min(0, -1) = -1 leaves nothing
        // chosen.
        list->setCurrentRow(std::min(row, list->count() - 1));
    } else {
        for (int i = 0; i < list->count(); ++i) list->item(i)->setText(describe(_printers[static_cast<std::size_t>(i)]));
    }
    empty_label->setVisible(_printers.empty());
    // Read again, since the rebuild may have moved the selection without a signal.
    const bool chosen = list->currentRow() >= 0;
    edit_btn->setEnabled(chosen);
    remove_btn->setEnabled(chosen);
}

// The index names the row being edited, whose own name must stay allowed: with three printers and
// index 1, the names of rows 0 and 2 are taken besides the main one. A new printer passes -1,
// which leaves no row out.
bool ExtraPrintersDialog::_edit_entry(PrinterSettings& entry, int index) {
    // Every printer of the station once: the main one and the others.
    QStringList taken = _taken;
    for (int i = 0; i < static_cast<int>(_printers.size()); ++i)
        if (i != index) taken << _printers[static_cast<std::size_t>(i)].target();
    PrinterDialog dialog(_like, entry, taken, _runner, this);
    // Passed on at once, so a test page's result is reported even if the printer dialog is then
    // cancelled. The connection has to precede exec, which returns only when that dialog closes.
    connect(&dialog, &PrinterDialog::test_page_result, this, &ExtraPrintersDialog::test_page_result);
    if (dialog.exec() != QDialog::Accepted) return false;
    entry = dialog.entry();
    return true;
}

void ExtraPrintersDialog::_add() {
    PrinterSettings entry;
    if (!_edit_entry(entry, -1)) return;
    _printers.push_back(entry);
    _show();
    // The new row exists only after _show, which itself returns to the row chosen before.
    list->setCurrentRow(list->count() - 1);
}

void ExtraPrintersDialog::_edit() {
    const int row = list->currentRow();
    // With no row chosen there is no element to index; the slot is public and can be called in
    // that state.
    if (row < 0) return;
    PrinterSettings entry = _printers[static_cast<std::size_t>(row)];
    if (!_edit_entry(entry, row)) return;
    _printers[static_cast<std::size_t>(row)] = entry;
    _show();
}

void ExtraPrintersDialog::_remove() {
    const int row = list->currentRow();
    if (row < 0) return;
    // Only the vector changes here; the widget still has the old rows, and the differing count
    // makes _show rebuild them.
    _printers.erase(_printers.begin() + row);
    _show();
}
