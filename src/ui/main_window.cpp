#include "ui/main_window.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_keyboard.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/dialogs/printer_dialog.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"
#include "ui/shift/store_switch.h"
#include "utils/constants.h"
#include "utils/logging.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

MainWindow::MainWindow(std::shared_ptr<ApiClient> client, QWidget* parent)
    : QMainWindow(parent),
      _api_client(std::move(client)),
      _runner(std::make_unique<ApiRunner>(_api_client)) {
    ShiftView& view = *this;
    _print_status = std::make_unique<PrintStatus>(_shift, nullptr);
    _board_poll = std::make_unique<BoardPoll>(_shift, *_runner, view, nullptr);
    _auto_print = std::make_unique<AutoPrint>(_shift, *_runner, *_print_status, nullptr);
    _card_actions = std::make_unique<CardActions>(_shift, *_runner, view, *_print_status, nullptr);
    _store_switch = std::make_unique<StoreSwitch>(_shift, *_runner, nullptr);
    _repeat_chime = std::make_unique<RepeatChime>(_shift, nullptr);
    _session_recovery = std::make_unique<SessionRecovery>(*_runner, view, this);

    connect(_print_status.get(), &PrintStatus::changed, this, &MainWindow::_show_print_health);
    connect(_card_actions.get(), &CardActions::poll_wanted, _board_poll.get(), &BoardPoll::poll);
    // An order accepted here prints at once, not at the next tick.
    connect(_card_actions.get(), &CardActions::accepted, _auto_print.get(), &AutoPrint::poll_soon);
    connect(_board_poll.get(), &BoardPoll::accepted, _auto_print.get(), &AutoPrint::poll_soon);
    connect(_store_switch.get(), &StoreSwitch::changed, this, &MainWindow::_update_toggle_button_style);
    connect(_session_recovery.get(), &SessionRecovery::signed_in, _board_poll.get(), &BoardPoll::poll);
    connect(_session_recovery.get(), &SessionRecovery::signed_in, _auto_print.get(), &AutoPrint::poll);

    _build_ui();
    connect(_store_switch.get(), &StoreSwitch::busy_changed, _frame.toggle_button,
            [button = _frame.toggle_button](bool busy) { button->setEnabled(!busy); });

    _shift.load_printer_settings();
    // A station set not to print says so from the start.
    _show_print_health();
    _store_switch->fetch();

    _board_poll->start();
    _frame.age_timer = new QTimer(this);
    connect(_frame.age_timer, &QTimer::timeout, this, &MainWindow::refresh_ages);
    _frame.age_timer->start(constants::AGE_REFRESH_MS);
    _repeat_chime->start();

    _shift.print_ledger.load();
    _auto_print->start();
}

MainWindow::~MainWindow() {
    // The requests under way end first, and no answer reaches a widget that
    // is being taken apart.
    _runner.reset();
}

bool MainWindow::is_idle() const {
    return (!_runner || _runner->is_idle()) && !(_board_fill && _board_fill->under_way()) &&
           !(_auto_print && _auto_print->in_flight());
}

// ---------------------------------------------------------------- what the controllers show

void MainWindow::show_status(const QString& text, const QString& color) {
    _frame.status_label->setText(text);
    // A style sheet set again re-polishes the label: only when its colour changes.
    if (color != _status_color) {
        _status_color = color;
        _frame.status_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(color));
    }
}

// A fill that builds many cards does so over several turns of the event loop
// (BoardFill); the new cards get their wiring as they arrive.
void MainWindow::show_board(const std::vector<std::vector<OrderPtr>>& lists) { _board_fill->fill(lists); }

QString MainWindow::search_text() const { return _frame.search_input->text(); }

void MainWindow::show_busy(qint64 order_id, bool busy) {
    for (KanbanColumn* column : std::as_const(_frame.columns)) {
        if (OrderCard* card = column->cards.value(order_id)) {
            for (QPushButton* button : std::as_const(card->action_buttons)) button->setEnabled(!busy);
            if (card->print_btn) card->print_btn->setEnabled(!busy);
        }
    }
}

// ---------------------------------------------------------------- the frame's controls

void MainWindow::_on_auto_accept_toggled(bool checked) {
    _shift.auto_accept_enabled = checked;
    auto settings = constants::open_settings();
    settings->setValue(constants::KEY_AUTO_ACCEPT, checked);
    settings->sync();
    qCInfo(lcMainWindow, "Auto-aceite %s", checked ? "ativado" : "desativado");
}

void MainWindow::_on_repeat_alert_toggled(bool checked) {
    _shift.repeat_alert_enabled = checked;
    auto settings = constants::open_settings();
    settings->setValue(constants::KEY_REPEAT_ALERT, checked);
    settings->sync();
    qCInfo(lcMainWindow, "Repetir alerta %s", checked ? "ativado" : "desativado");
}

void MainWindow::_open_printer_settings() {
    PrinterDialog dialog(_shift.printer, *_runner, this);
    connect(&dialog, &PrinterDialog::test_page_result, this,
            [this](const QString& printer, bool printed, const QString& reason) {
                // A page on a printer the station does not print on says
                // nothing of the station's.
                if (!_shift.station_printer(printer)) return;
                using Kind = PrintObserver::Kind;
                if (printed)
                    _print_status->print_succeeded(Kind::TestPage, std::nullopt, printer);
                else
                    _print_status->print_failed(Kind::TestPage, std::nullopt, reason, printer);
            });
    connect(&dialog, &PrinterDialog::auto_print_chosen, this,
            [this](bool enabled) { _shift.auto_print_enabled = enabled; });
    connect(&dialog, &PrinterDialog::extra_printers_chosen, this,
            [this](const std::vector<PrinterSettings>& printers) { _shift.set_extra_printers(printers); });
    dialog.exec();
    // A printer may have been chosen or changed.
    _show_print_health();
}

void MainWindow::_on_search(const QString& text) { show_board(board::filter_columns(_shift.orders, text)); }

void MainWindow::_manual_refresh() {
    // With the session lost, the way forward is signing in again.
    if (_runner->session_lost()) {
        _session_recovery->open_sign_in();
        return;
    }
    _board_poll->poll();
}

// ---------------------------------------------------------------- the board around its cards

void MainWindow::_wire_new_cards() {
    for (KanbanColumn* column : std::as_const(_frame.columns))
        for (OrderCard* card : std::as_const(column->cards)) _card_actions->wire(card);
    // Cards built again keep the buttons of a request under way disabled.
    for (qint64 id : std::as_const(_shift.busy_orders)) show_busy(id, true);
}

void MainWindow::_after_fill() {
    refresh_ages();
    _show_unprinted_badges();
    _keyboard->board_changed();
}

void MainWindow::refresh_ages() {
    const QDateTime now = _shift.server_clock.now(_shift.clock());
    for (KanbanColumn* column : std::as_const(_frame.columns))
        for (OrderCard* card : std::as_const(column->cards))
            if (card->order) card->set_age(board::age_view(*card->order, now));
}

void MainWindow::_show_print_health() {
    const PrintHealth::Status status = _print_status->status();
    QLabel* label = _frame.printer_status_label;
    if (status.text.isEmpty()) {
        label->hide();
    } else {
        if (label->text() != status.text) label->setText(status.text);
        const QString style =
            QStringLiteral("color: %1; font-size: 12px; font-weight: bold;").arg(status.color);
        if (label->styleSheet() != style) label->setStyleSheet(style);
        label->setToolTip(status.tool_tip);
        label->show();
    }
    _show_unprinted_badges();
}

void MainWindow::_show_unprinted_badges() {
    const QSet<qint64> queued = _print_status->queued_ids();
    for (KanbanColumn* column : std::as_const(_frame.columns))
        for (OrderCard* card : std::as_const(column->cards)) {
            const bool unprinted = card->order && _print_status->unprinted(card->order->id);
            card->set_unprinted(unprinted, unprinted ? _print_status->unprinted_tool_tip(card->order->id) : QString());
            card->set_queued(card->order && queued.contains(card->order->id));
        }
}
