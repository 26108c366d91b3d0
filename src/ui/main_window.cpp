#include "ui/main_window.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/board_keyboard.h"
#include "services/receipt.h"
#include "ui/auto_print.h"
#include "ui/board_fill.h"
#include "ui/board_poll.h"
#include "ui/session_recovery.h"
#include "ui/cancel_dialog.h"
#include "ui/dispatch_dialog.h"
#include "ui/kanban_column.h"
#include "ui/order_card.h"
#include "ui/order_detail_dialog.h"
#include "ui/printer_dialog.h"
#include "ui/styles.h"
#include "ui/window_fit.h"
#include "utils/constants.h"
#include "utils/logging.h"
#include "utils/sound.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace {

const QString kErrorTitle = QStringLiteral("Erro");

// Marks the card whose signal is being handled, so that a poll run inside
// the handler (directly or from a nested event loop) parks it instead of
// deleting it under our feet.
class CardInUse {
public:
    explicit CardInUse(QObject* sender) : _card(qobject_cast<OrderCard*>(sender)) {
        KanbanColumn::hold_card(_card);
    }
    ~CardInUse() { KanbanColumn::release_card(_card); }
    CardInUse(const CardInUse&) = delete;
    CardInUse& operator=(const CardInUse&) = delete;

private:
    OrderCard* _card;
};

} // namespace

MainWindow::MainWindow(std::shared_ptr<ApiClient> client, QWidget* parent)
    : QMainWindow(parent),
      api_client(std::move(client)),
      runner(std::make_unique<ApiRunner>(api_client)),
      clock([] { return QDateTime::currentDateTime(); }),
      print_health([this] { return clock(); }) {
    board_poll = new BoardPoll(*this, *runner);
    auto_print = new AutoPrint(*this, *runner);
    session_recovery = new SessionRecovery(*this, *runner);
    _cached_store_data = Json{{"name", "Loja"}, {"phone", ""}, {"address", ""}};

    auto settings = constants::open_settings();
    auto_accept_enabled = settings->value(constants::KEY_AUTO_ACCEPT, false).toBool();
    repeat_alert_enabled = settings->value(constants::KEY_REPEAT_ALERT, false).toBool();

    _build_ui();
    _load_printer_settings();
    _fetch_store_status();
    _start_polling();
    print_ledger.load();
    _start_auto_print();
}

MainWindow::~MainWindow() {
    // The requests under way end first, and no answer reaches a widget that
    // is being taken apart.
    runner.reset();
}

bool MainWindow::is_idle() const {
    return (!runner || runner->is_idle()) && !(board_fill && board_fill->under_way());
}

// ---------------------------------------------------------------- frame

QFont MainWindow::_bold_font(int point_size) {
    QFont font = QApplication::font();
    font.setPointSize(point_size);
    font.setBold(true);
    return font;
}

QString MainWindow::_get_main_style() const {
    return QStringLiteral(
        "QMainWindow { background: #0f172a; }"
        "QWidget#central { background: #0f172a; }"
        "QLineEdit#search-input { background: #1e293b; border: 1px solid #334155; "
        "border-radius: 10px; color: #f1f5f9; padding: 10px 16px; font-size: 13px; }"
        "QLineEdit#search-input:focus { border: 1px solid #6366f1; }"
        "QPushButton#refresh-button { background: #1e293b; border: 1px solid #334155; "
        "border-radius: 10px; color: #94a3b8; font-size: 16px; font-weight: bold; }"
        "QPushButton#refresh-button:hover { background: #334155; color: #e2e8f0; }");
}

void MainWindow::_build_ui() {
    setWindowTitle(QStringLiteral("Korvana — Reruzu ru Rizerar"));
    setMinimumSize(1200, 750);
    resize(1400, 850);
    _fit_to_screen();
    setStyleSheet(_get_main_style());

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);

    auto* title = new QLabel(QStringLiteral("Gestão de Pedidos"), central);
    title->setFont(_bold_font(18));
    title->setStyleSheet(QStringLiteral("color: #f1f5f9;"));
    titles->addWidget(title);

    status_label = new QLabel(QStringLiteral("● Conectado — Aguardando pedidos..."), central);
    status_label->setStyleSheet(QStringLiteral("color: #64748b; font-size: 12px;"));
    titles->addWidget(status_label);

    auto_accept_checkbox =
        new QCheckBox(QStringLiteral("Auto-aceitar pedidos (dinheiro/cartão na entrega)"), central);
    const QString checkbox_style = QStringLiteral(
        "QCheckBox { color: #94a3b8; font-size: 11px; font-weight: bold; spacing: 8px; }"
        "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 3px; "
        "border: 2px solid #475569; background: #1e293b; }"
        "QCheckBox::indicator:checked { background: #10b981; border: 2px solid #10b981; }");
    auto_accept_checkbox->setStyleSheet(checkbox_style);
    // Set before the handler is connected: building the window writes nothing.
    auto_accept_checkbox->setChecked(auto_accept_enabled);
    connect(auto_accept_checkbox, &QCheckBox::toggled, this, &MainWindow::_on_auto_accept_toggled);
    titles->addWidget(auto_accept_checkbox);

    repeat_alert_checkbox = new QCheckBox(QStringLiteral("Repetir alerta até aceitar"), central);
    repeat_alert_checkbox->setStyleSheet(checkbox_style);
    repeat_alert_checkbox->setChecked(repeat_alert_enabled);
    connect(repeat_alert_checkbox, &QCheckBox::toggled, this, &MainWindow::_on_repeat_alert_toggled);
    titles->addWidget(repeat_alert_checkbox);

    header->addLayout(titles);
    header->addStretch();

    printer_status_label = new QLabel(central);
    printer_status_label->setObjectName(QStringLiteral("printer-status"));
    printer_status_label->setTextFormat(Qt::PlainText);
    printer_status_label->hide();
    header->addWidget(printer_status_label);

    printer_btn = new QPushButton(QStringLiteral("🖨 Impressora"), central);
    printer_btn->setObjectName(QStringLiteral("printer-button"));
    printer_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1e293b; color: #94a3b8; border: 1px solid #334155; "
        "padding: 8px 14px; border-radius: 8px; font-size: 11px; font-weight: bold; }"
        "QPushButton:hover { background: #334155; color: #e2e8f0; }"));
    connect(printer_btn, &QPushButton::clicked, this, &MainWindow::_open_printer_settings);
    header->addWidget(printer_btn);

    toggle_button = new QPushButton(central);
    toggle_button->setObjectName(QStringLiteral("toggle-button"));
    _update_toggle_button_style();
    connect(toggle_button, &QPushButton::clicked, this, &MainWindow::_toggle_store);
    header->addWidget(toggle_button);
    root->addLayout(header);

    // Search row.
    auto* search_row = new QHBoxLayout();
    search_input = new QLineEdit(central);
    search_input->setPlaceholderText(QStringLiteral("Buscar por código ou nome do cliente..."));
    search_input->setObjectName(QStringLiteral("search-input"));
    search_input->setMinimumHeight(42);
    search_input->setToolTip(QStringLiteral("%1: buscar\n%2: limpar a busca")
                                 .arg(board::key_label(board::KeyAction::FocusSearch),
                                      board::key_label(board::KeyAction::ClearSearch)));
    connect(search_input, &QLineEdit::textChanged, this, &MainWindow::_on_search);
    search_row->addWidget(search_input);

    refresh_btn = new QPushButton(QStringLiteral("⟳"), central);
    refresh_btn->setObjectName(QStringLiteral("refresh-button"));
    refresh_btn->setFixedSize(42, 42);
    refresh_btn->setToolTip(
        QStringLiteral("Atualizar agora (%1)").arg(board::key_label(board::KeyAction::Refresh)));
    connect(refresh_btn, &QPushButton::clicked, this, &MainWindow::_manual_refresh);
    search_row->addWidget(refresh_btn);
    root->addLayout(search_row);

    // Board.
    auto* board_row = new QHBoxLayout();
    board_row->setSpacing(12);
    for (const auto& def : constants::COLUMN_DEFS()) {
        auto* column = new KanbanColumn(def, central);
        columns.insert(def.key, column);
        board_row->addWidget(column);
    }
    root->addLayout(board_row);

    setCentralWidget(central);

    BoardKeyboard::Targets targets;
    targets.window = this;
    targets.search = search_input;
    targets.refresh = refresh_btn;
    for (const auto& def : constants::COLUMN_DEFS()) targets.columns.push_back(columns.value(def.key));
    board_fill = new BoardFill(targets.columns, this);
    // Cards built in a later turn get their wiring, busy state, age and badge
    // as they arrive; the selection follows once the board is complete.
    connect(board_fill, &BoardFill::cards_added, this, [this] {
        _connect_card_signals();
        _refresh_ages();
        _show_unprinted_badges();
    });
    connect(board_fill, &BoardFill::finished, this, [this] {
        _connect_card_signals();
        _after_fill();
    });
    keyboard = new BoardKeyboard(std::move(targets), this);
}

void MainWindow::_fit_to_screen() {
    const QScreen* shown_on = screen();
    if (!shown_on) return;
    const QRect area = shown_on->availableGeometry();
    const window_fit::Fit fit = window_fit::fit(area.size(), minimumSize(), size());
    if (!fit.maximise) return;
    setMinimumSize(fit.minimum);
    resize(fit.size);
    move(area.topLeft());
    setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::_on_auto_accept_toggled(bool checked) {
    auto_accept_enabled = checked;
    auto settings = constants::open_settings();
    settings->setValue(constants::KEY_AUTO_ACCEPT, checked);
    settings->sync();
    qCInfo(lcMainWindow, "Auto-aceite %s", checked ? "ativado" : "desativado");
}

void MainWindow::_on_repeat_alert_toggled(bool checked) {
    repeat_alert_enabled = checked;
    auto settings = constants::open_settings();
    settings->setValue(constants::KEY_REPEAT_ALERT, checked);
    settings->sync();
    qCInfo(lcMainWindow, "Repetir alerta %s", checked ? "ativado" : "desativado");
}

void MainWindow::_update_toggle_button_style() {
    const bool open = is_store_open;
    toggle_button->setText(open ? QStringLiteral("● Loja Aberta") : QStringLiteral("● Loja Fechada"));
    const QString bg = open ? QStringLiteral("#064e3b") : QStringLiteral("#7f1d1d");
    const QString fg = open ? QStringLiteral("#6ee7b7") : QStringLiteral("#fca5a5");
    const QString border = open ? QStringLiteral("#065f46") : QStringLiteral("#991b1b");
    const auto sheet = [&](int radius) {
        return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                              "padding: 8px 16px; border-radius: %4px; font-size: 12px; "
                              "font-weight: bold; }"
                              "QPushButton:hover { background: %3; }")
            .arg(bg, fg, border, QString::number(radius));
    };
    // A pill: the 20px radius is meant as "fully round", but the button is
    // only about 30px high and Qt draws no rounding at all for a radius over
    // half the height. The height comes from the padding and the font, so it
    // is measured with the sheet in place.
    if (_toggle_button_height == 0) {
        toggle_button->setStyleSheet(sheet(20));
        toggle_button->ensurePolished();
        _toggle_button_height = toggle_button->sizeHint().height();
    }
    toggle_button->setStyleSheet(sheet(std::min(20, styles::pill_radius(_toggle_button_height))));
}

void MainWindow::_fetch_store_status() {
    runner->call(ApiRunner::Lane::Action, this,
                 [](ApiClient& api) { return api.fetch_store_status(); },
                 [this](const Json& env) {
                     if (!board::envelope_success(env)) return;
                     const auto it = env.find("is_open");
                     is_store_open = it == env.end() ? true : board::json_flag(*it);
                     _update_toggle_button_style();
                     qCInfo(lcMainWindow, "Status da loja carregado: %s",
                            is_store_open ? "Aberta" : "Fechada");
                 });
}

void MainWindow::_toggle_store() {
    if (!toggle_button->isEnabled()) return;
    const bool wanted = !is_store_open;
    toggle_button->setEnabled(false);
    runner->call(ApiRunner::Lane::Action, this,
                 [wanted](ApiClient& api) { return api.toggle_store(wanted); },
                 [this, wanted](const Json& env) {
                     toggle_button->setEnabled(true);
                     if (!board::envelope_success(env)) return;
                     is_store_open = wanted;
                     _update_toggle_button_style();
                 });
}

void MainWindow::_open_printer_settings() {
    PrinterDialog dialog(printer, *runner, this);
    connect(&dialog, &PrinterDialog::test_page_result, this,
            [this](bool printed, const QString& reason) {
                if (printed)
                    print_succeeded(Kind::TestPage, std::nullopt);
                else
                    print_failed(Kind::TestPage, std::nullopt, reason);
            });
    dialog.exec();
    // A printer may have been chosen or changed.
    _show_print_health();
}

// ---------------------------------------------------------------- board

void MainWindow::_start_polling() {
    poll_timer = new QTimer(this);
    connect(poll_timer, &QTimer::timeout, this, &MainWindow::_poll_orders);
    poll_timer->start(constants::POLL_INTERVAL_MS);

    first_poll_timer = new QTimer(this);
    first_poll_timer->setSingleShot(true);
    connect(first_poll_timer, &QTimer::timeout, this, &MainWindow::_poll_orders);
    first_poll_timer->start(2000);

    age_timer = new QTimer(this);
    connect(age_timer, &QTimer::timeout, this, &MainWindow::_refresh_ages);
    age_timer->start(constants::AGE_REFRESH_MS);

    // Cheap: it looks at the orders in memory, and rings at most every 30 s.
    alert_timer = new QTimer(this);
    connect(alert_timer, &QTimer::timeout, this, &MainWindow::_check_repeat_alert);
    alert_timer->start(constants::ALERT_CHECK_MS);
}

void MainWindow::_set_status(const QString& text, const QString& color) {
    status_label->setText(text);
    // A style sheet set again re-polishes the label: only when its colour changes.
    if (color != _status_color) {
        _status_color = color;
        status_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(color));
    }
}

void MainWindow::_fill_columns(const std::vector<std::vector<OrderPtr>>& lists) {
    board_fill->fill(lists);
}

void MainWindow::_poll_orders() { board_poll->poll(); }

void MainWindow::_auto_accept_order(const OrderPtr& order) {
    qCInfo(lcMainWindow, "Auto-aceitando pedido #%lld (%s)", static_cast<long long>(order->id),
           qUtf8Printable(text_or_empty(order->payment_method)));
    const qint64 id = order->id;
    runner->call(
        ApiRunner::Lane::Action, this,
        [id](ApiClient& api) { return api.update_order_status(id, QStringLiteral("accepted")); },
        [this, id](const Json& env) {
            if (board::envelope_success(env)) {
                qCInfo(lcMainWindow, "Pedido #%lld auto-aceito com sucesso",
                       static_cast<long long>(id));
                return;
            }
            qCCritical(lcMainWindow, "Falha ao auto-aceitar #%lld: %s", static_cast<long long>(id),
                       qUtf8Printable(board::envelope_error(env, QString())));
            // Back to "Novos" at the next fill; it is no longer new, so
            // neither accepted again nor announced.
            if (OrderPtr stored = orders.value(id)) stored->status = QStringLiteral("pending");
        });
}

void MainWindow::_connect_card_signals() {
    struct Wire {
        void (OrderCard::*signal)(OrderPtr);
        void (MainWindow::*handler)(OrderPtr);
    };
    static constexpr Wire wiring[] = {
        {&OrderCard::accept_clicked, &MainWindow::_on_accept},
        {&OrderCard::cancel_clicked, &MainWindow::_on_cancel_request},
        {&OrderCard::ready_clicked, &MainWindow::_on_mark_ready},
        {&OrderCard::dispatch_clicked, &MainWindow::_on_dispatch_request},
        {&OrderCard::complete_clicked, &MainWindow::_on_complete},
        {&OrderCard::details_clicked, &MainWindow::_on_details},
        {&OrderCard::print_clicked, &MainWindow::_on_print},
        {&OrderCard::verify_payment_clicked, &MainWindow::_on_verify_payment},
    };
    for (KanbanColumn* column : std::as_const(columns)) {
        for (OrderCard* card : std::as_const(column->cards)) {
            // A card wired here once stays wired once: only new cards need
            // it, and a busy board keeps hundreds of cards from poll to poll.
            if (card->property("_board_wired").toBool()) continue;
            card->setProperty("_board_wired", true);
            for (const Wire& wire : wiring) {
                disconnect(card, wire.signal, nullptr, nullptr);
                connect(card, wire.signal, this, wire.handler);
            }
        }
    }
    _apply_busy_cards();
}

void MainWindow::_set_busy(qint64 order_id, bool busy) {
    if (busy)
        _busy_orders.insert(order_id);
    else
        _busy_orders.remove(order_id);
    for (KanbanColumn* column : std::as_const(columns)) {
        if (OrderCard* card = column->cards.value(order_id)) {
            for (QPushButton* button : std::as_const(card->action_buttons)) button->setEnabled(!busy);
            if (card->print_btn) card->print_btn->setEnabled(!busy);
        }
    }
}

void MainWindow::_apply_busy_cards() {
    const QSet<qint64> busy = _busy_orders; // _set_busy writes to the set
    for (qint64 id : busy) _set_busy(id, true);
}

std::vector<std::vector<OrderPtr>> MainWindow::_filtered_columns(const QString& text) const {
    std::vector<std::vector<OrderPtr>> lists;
    for (const auto& def : constants::COLUMN_DEFS())
        lists.push_back(board::filter_column(orders, def, text));
    return lists;
}

void MainWindow::_on_search(const QString& text) { _fill_columns(_filtered_columns(text)); }

void MainWindow::_manual_refresh() {
    // With the session lost, the way forward is signing in again.
    if (runner->session_lost()) {
        session_recovery->open_sign_in();
        return;
    }
    _poll_orders();
}

void MainWindow::_after_fill() {
    _refresh_ages();
    _show_unprinted_badges();
    keyboard->board_changed();
}

void MainWindow::_refresh_ages() {
    const QDateTime now = server_clock.now(clock());
    for (KanbanColumn* column : std::as_const(columns))
        for (OrderCard* card : std::as_const(column->cards))
            if (card->order) card->set_age(board::age_view(*card->order, now));
}

void MainWindow::_check_repeat_alert() {
    const QDateTime local = clock();
    const bool waiting =
        repeat_alert_enabled &&
        board::RepeatAlert::has_waiting_order(orders.in_order(), server_clock.now(local));
    if (!repeat_alert.due(repeat_alert_enabled, waiting, local)) return;
    repeat_alert.chimed(local);
    notification_sound().play();
}

// ---------------------------------------------------------------- actions

void MainWindow::_change_status(const OrderPtr& order, const QString& status,
                                const QString& fallback) {
    const qint64 id = order->id;
    if (_busy_orders.contains(id)) return;
    _set_busy(id, true);
    runner->call(ApiRunner::Lane::Action, this,
                 [id, status](ApiClient& api) { return api.update_order_status(id, status); },
                 [this, id, fallback](const Json& env) {
                     _set_busy(id, false);
                     if (board::envelope_success(env)) {
                         _poll_orders();
                         return;
                     }
                     QMessageBox::warning(this, kErrorTitle, board::envelope_error(env, fallback));
                 });
}

void MainWindow::_on_accept(OrderPtr order) {
    CardInUse hold(sender());
    _change_status(order, QStringLiteral("accepted"), QStringLiteral("Falha ao aceitar pedido."));
}

void MainWindow::_on_mark_ready(OrderPtr order) {
    CardInUse hold(sender());
    _change_status(order, QStringLiteral("ready"), QStringLiteral("Falha ao atualizar."));
}

void MainWindow::_on_complete(OrderPtr order) {
    CardInUse hold(sender());
    _change_status(order, QStringLiteral("completed"), QStringLiteral("Falha ao concluir."));
}

void MainWindow::_on_verify_payment(OrderPtr order) {
    const qint64 id = order->id;
    if (_busy_orders.contains(id)) return;
    _set_busy(id, true);
    runner->call(
        ApiRunner::Lane::Action, this, [id](ApiClient& api) { return api.verify_payment(id); },
        [this, id](const Json& env) {
            _set_busy(id, false);
            if (!board::envelope_success(env)) {
                QMessageBox::warning(
                    this, kErrorTitle,
                    board::envelope_error(env, QStringLiteral("Falha ao verificar pagamento.")));
                return;
            }
            QString message = QStringLiteral("Pagamento verificado!");
            const auto it = env.find("message");
            if (it != env.end() && it->is_string() && !it->get<std::string>().empty())
                message = QString::fromStdString(it->get<std::string>());
            QMessageBox::information(this, QStringLiteral("Pagamento"), message);
            _poll_orders();
        });
}

void MainWindow::_on_cancel_request(OrderPtr order) {
    CardInUse hold(sender());
    CancelDialog dialog(order, *runner, this);
    if (dialog.exec() == QDialog::Accepted) _poll_orders();
}

void MainWindow::_on_dispatch_request(OrderPtr order) {
    CardInUse hold(sender());
    DispatchDialog dialog(order, *runner, this);
    if (dialog.exec() == QDialog::Accepted) _poll_orders();
}

void MainWindow::_on_details(OrderPtr order) {
    CardInUse hold(sender());
    if (order->items.empty()) {
        QMessageBox::warning(this, kErrorTitle,
                             QStringLiteral("Itens do pedido não carregados. Aguarde o próximo polling."));
        return;
    }
    OrderDetailDialog dialog(order, this);
    dialog.exec();
}

void MainWindow::_on_print(OrderPtr order) {
    if (!printer.is_configured() || order->items.empty()) {
        QDesktopServices::openUrl(
            QUrl(constants::BASE_URL() + QStringLiteral("/tenant/orders/print/") +
                 QString::number(order->id)));
        return;
    }
    const qint64 id = order->id;
    if (_busy_orders.contains(id)) return;
    _set_busy(id, true);
    runner->run(
        this,
        [job = printer, copy = *order, store = _cached_store_data]() mutable {
            try {
                const bool printed = job.print_order(reprint_payload(copy), store, /*reprint=*/true);
                return Json{{"printed", printed}, {"reason", job.last_error().toStdString()}};
            } catch (const std::exception& e) {
                return Json{{"printed", false}, {"error", e.what()}};
            }
        },
        [this, id](const Json& result) {
            _set_busy(id, false);
            if (result.contains("error")) {
                const QString error = QString::fromStdString(result["error"].get<std::string>());
                print_failed(Kind::Reprint, id, error);
                qCCritical(lcMainWindow, "Erro ao montar recibo do pedido #%lld: %s",
                           static_cast<long long>(id), qUtf8Printable(error));
                QMessageBox::warning(
                    this, kErrorTitle,
                    QStringLiteral("Não foi possível montar o recibo do pedido #%1: %2").arg(id).arg(error));
                return;
            }
            if (result.value("printed", false) == true)
                print_succeeded(Kind::Reprint, id);
            else
                print_failed(Kind::Reprint, id,
                             QString::fromStdString(result.value("reason", std::string())));
            if (result.value("printed", false) == true) {
                QMessageBox::information(
                    this, QStringLiteral("Impressão"),
                    QStringLiteral("Pedido #%1 enviado para a impressora!").arg(id));
            } else {
                QMessageBox::warning(
                    this, kErrorTitle,
                    QStringLiteral("Falha ao enviar para a impressora. Verifique se está ligada."));
            }
        });
}

// ---------------------------------------------------------------- printing

void MainWindow::_load_printer_settings() {
    auto settings = constants::open_settings();
    const QString name = settings->value(constants::KEY_PRINTER_NAME, QString()).toString();
    const QString width =
        settings->value(constants::KEY_PAPER_WIDTH, QStringLiteral("80mm")).toString();
    if (name.isEmpty()) return;
    printer.select_printer(name);
    printer.set_paper_width(width);
    printer.set_code_page(settings->value(constants::KEY_CODE_PAGE, QStringLiteral("ascii")).toString());
    // The width in force (an unknown stored value leaves the printer's own);
    // the line names the code page only when one is chosen.
    const QString details = printer.code_page() == QStringLiteral("ascii")
                                ? printer.paper_width()
                                : printer.paper_width() + QStringLiteral(", ") + printer.code_page();
    qCInfo(lcMainWindow, "Configuração de impressora carregada: %s (%s)", qUtf8Printable(name),
           qUtf8Printable(details));
}

void MainWindow::_start_auto_print() {
    print_timer = new QTimer(this);
    connect(print_timer, &QTimer::timeout, this, &MainWindow::_poll_auto_print);
    print_timer->start(constants::AUTO_PRINT_INTERVAL_MS);
}

void MainWindow::_poll_auto_print() { auto_print->poll(); }

// ---------------------------------------------------------------- print health

void MainWindow::print_succeeded(Kind kind, std::optional<qint64> order_id) {
    _note_printer();
    print_health.print_succeeded(kind, order_id);
    _show_print_health();
}

void MainWindow::print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason) {
    _note_printer();
    print_health.print_failed(kind, order_id, reason);
    _show_print_health();
}

void MainWindow::_note_printer() {
    const auto name = printer.printer_name();
    if (name == _health_printer) return;
    _health_printer = name;
    print_health.printer_changed();
}

void MainWindow::_show_print_health() {
    _note_printer();
    const auto name = printer.printer_name();
    const PrintHealth::Status status = print_health.status(name && !name->isEmpty());
    if (status.text.isEmpty()) {
        printer_status_label->hide();
    } else {
        if (printer_status_label->text() != status.text) printer_status_label->setText(status.text);
        const QString style =
            QStringLiteral("color: %1; font-size: 11px; font-weight: bold;").arg(status.color);
        if (printer_status_label->styleSheet() != style) printer_status_label->setStyleSheet(style);
        printer_status_label->setToolTip(status.tool_tip);
        printer_status_label->show();
    }
    _show_unprinted_badges();
}

void MainWindow::_show_unprinted_badges() {
    for (KanbanColumn* column : std::as_const(columns))
        for (OrderCard* card : std::as_const(column->cards))
            card->set_unprinted(card->order && print_health.unprinted(card->order->id));
}
