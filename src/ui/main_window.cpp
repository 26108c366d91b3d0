#include "ui/main_window.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "services/printer_platform.h"
#include "ui/board/board_fill.h"
#include "ui/board/card_order.h"
#include "ui/board/board_keyboard.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/common/operator_error.h"
#include "ui/desktop/closing.h"
#include "ui/desktop/desktop_alerts.h"
#include "ui/dialogs/preferences_dialog.h"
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
#include "utils/memory.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QSystemTrayIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
// Long enough for the removed cards' deferred deletion, and for a search
// typed key by key to settle.
constexpr int SHRUNK_BOARD_TRIM_MS = 2000;
} // namespace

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
    _desktop_alerts =
        std::make_unique<DesktopAlerts>(this, QSystemTrayIcon::isSystemTrayAvailable(), nullptr);

    connect(_print_status.get(), &PrintStatus::changed, this, &MainWindow::_show_print_health);
    connect(_card_actions.get(), &CardActions::poll_wanted, _board_poll.get(), &BoardPoll::poll);
    // An order accepted here prints at once, not at the next tick.
    connect(_card_actions.get(), &CardActions::accepted, _auto_print.get(), &AutoPrint::poll_soon);
    connect(_board_poll.get(), &BoardPoll::accepted, _auto_print.get(), &AutoPrint::poll_soon);
    connect(_store_switch.get(), &StoreSwitch::changed, this, &MainWindow::_update_toggle_button_style);
    connect(_session_recovery.get(), &SessionRecovery::signed_in, _board_poll.get(), &BoardPoll::poll);
    connect(_session_recovery.get(), &SessionRecovery::signed_in, _auto_print.get(), &AutoPrint::poll);
    connect(_board_poll.get(), &BoardPoll::rang, _desktop_alerts.get(), &DesktopAlerts::new_orders);
    connect(_runner.get(), &ApiRunner::session_was_lost, this, &MainWindow::_on_session_lost);
    connect(_desktop_alerts.get(), &DesktopAlerts::open_requested, this, &MainWindow::bring_to_front);
    connect(_desktop_alerts.get(), &DesktopAlerts::order_wanted, this,
            [this](qint64 id) {
                qCInfo(lcMainWindow, "Aviso clicado: pedido #%lld", static_cast<long long>(id));
                _keyboard->select(id);
            });
    connect(_desktop_alerts.get(), &DesktopAlerts::quit_requested, this, &MainWindow::_quit_from_tray);
    connect(_store_switch.get(), &StoreSwitch::toggle_failed, this, [this](const Json& env) {
        const QString fallback = QStringLiteral("Falha ao mudar o estado da loja.");
        operator_error::show(
            this, operator_error::report(QStringLiteral("mudar o estado da loja"), env, fallback));
    });
    // A log-off or shutdown ends the program without the close question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { _session_ending = true; });

    _build_ui();
    connect(_store_switch.get(), &StoreSwitch::busy_changed, _frame.toggle_button,
            [button = _frame.toggle_button](bool busy) { button->setEnabled(!busy); });
    connect(_session_recovery.get(), &SessionRecovery::signed_in, _frame.sign_in_btn, &QWidget::hide);
    _apply_preferences();
    // With a tray the window may be hidden, and a box closing then is no
    // reason to end: the program ends when its window closes.
    if (_desktop_alerts->has_tray()) QApplication::setQuitOnLastWindowClosed(false);

    _shift.load_printer_settings();
    // A station set not to print says so from the start.
    _show_print_health();
    _store_switch->fetch();

    _board_poll->start();
    _shrunk_timer = new QTimer(this);
    _shrunk_timer->setSingleShot(true);
    _shrunk_timer->setInterval(SHRUNK_BOARD_TRIM_MS);
    connect(_shrunk_timer, &QTimer::timeout, this, [] { memory::give_back_free_pages(); });
    _frame.age_timer = new QTimer(this);
    connect(_frame.age_timer, &QTimer::timeout, this, &MainWindow::refresh_ages);
    _frame.age_timer->start(constants::AGE_REFRESH_MS);
    _repeat_chime->start();

    _shift.print_ledger.load();
    _auto_print->start();
}

MainWindow::~MainWindow() {
    // The requests and print programs under way end first, and no answer
    // reaches a widget that is being taken apart.
    end_running_print_programs();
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
void MainWindow::show_board(const std::vector<std::vector<OrderPtr>>& lists) {
    _board_fill->fill(lists);
    _show_search_notice();
}

QString MainWindow::search_text() const { return _frame.search_input->text(); }

void MainWindow::show_busy(qint64 order_id, bool busy) {
    // The status button that started the request reads "Aceitar…" until
    // the answer; icon buttons are only disabled.
    const bool dotted = busy && _shift.busy_status_buttons.contains(order_id);
    for (KanbanColumn* column : std::as_const(_frame.columns)) {
        if (OrderCard* card = column->cards.value(order_id)) {
            for (CardButton* button : std::as_const(card->action_buttons)) button->setEnabled(!busy);
            if (card->print_btn) card->print_btn->setEnabled(!busy);
            if (CardButton* status = card->status_btn) status->set_waiting(dotted);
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

void MainWindow::_open_preferences() {
    PreferencesDialog dialog(_desktop_alerts->has_tray(), this);
    connect(&dialog, &PreferencesDialog::saved, this, &MainWindow::_apply_preferences);
    dialog.exec();
}

void MainWindow::_apply_preferences() {
    auto settings = constants::open_settings();
    _desktop_alerts->set_notifications_enabled(
        settings->value(constants::KEY_DESKTOP_ALERTS, true).toBool());
    _close_to_tray = settings->value(constants::KEY_CLOSE_TO_TRAY, false).toBool();
    const board::CardOrder order =
        board::card_order_from_setting(settings->value(constants::KEY_BOARD_ORDER));
    if (order != _shift.card_order) set_card_order(order);
}

void MainWindow::_on_toggle_clicked() {
    // Opening the shop asks nothing.
    if (_shift.is_store_open && !closing::confirm_close_shop(this)) return;
    _store_switch->toggle();
}

void MainWindow::bring_to_front() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    closing::Situation situation;
    situation.shop_open = _shift.is_store_open;
    situation.close_to_tray = _close_to_tray;
    situation.tray_available = _desktop_alerts->has_tray();
    situation.quitting = _quitting;
    situation.session_ending = _session_ending;
    switch (closing::on_close(situation)) {
    case closing::Action::Hide:
        event->ignore();
        hide();
        return;
    case closing::Action::Ask:
        // The question is asked over the window, never over nothing.
        if (!isVisible() || isMinimized()) bring_to_front();
        if (!closing::confirm_close(this)) {
            event->ignore();
            return;
        }
        break;
    case closing::Action::Close:
        break;
    }
    event->accept();
    qCInfo(lcMainWindow, "Janela principal fechada");
    if (!QApplication::quitOnLastWindowClosed()) QCoreApplication::quit();
}

void MainWindow::_quit_from_tray() {
    _quitting = true;
    close();
    _quitting = false;
}

void MainWindow::_on_session_lost() {
    _frame.sign_in_btn->show();
    _desktop_alerts->session_lost();
}

void MainWindow::_on_search(const QString& text) {
    if (board::normalise_search(text).isEmpty()) _shift.arrived_in_search.clear();
    // From the map: an automatic acceptance refused since the poll has put
    // its order back among the new ones.
    _shift.stacks.fill(_shift.orders, _shift.card_order);
    show_board(_shift.stacks.through_search(text));
}

void MainWindow::set_card_order(board::CardOrder order) {
    _shift.card_order = order;
    _shift.stacks.fill(_shift.orders, order);
    show_board(_shift.stacks.through_search(search_text()));
}

void MainWindow::_show_search_notice() {
    const std::size_t hidden = _shift.stacks.hidden(_shift.arrived_in_search, search_text());
    QPushButton* notice = _frame.search_notice;
    if (hidden == 0) {
        notice->hide();
        return;
    }
    notice->setText(QStringLiteral("● %1 pedido(s) novo(s) fora da busca").arg(hidden));
    notice->show();
}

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
    int waiting = 0;
    for (const OrderPtr& order : _shift.orders.in_order())
        if (order && order->status == QStringLiteral("pending")) ++waiting;
    _desktop_alerts->set_new_count(waiting);
    // A fill that changed nothing leaves every card as it was: the ages
    // follow the age timer, the badges the print status, the selection stays.
    if (!_board_fill->changed()) return;
    refresh_ages();
    _show_unprinted_badges();
    _keyboard->board_changed();
    int cards = 0;
    for (KanbanColumn* column : std::as_const(_frame.columns)) cards += static_cast<int>(column->cards.size());
    // Fewer cards than before: their memory goes back to the system once
    // they are deleted, rather than stay with the allocator all shift.
    if (cards < _cards_shown && !_shrunk_timer->isActive()) _shrunk_timer->start();
    _cards_shown = cards;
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
