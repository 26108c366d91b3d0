#pragma once

#include "api/json.h"
#include "api/models.h"
#include "services/print_ledger.h"
#include "services/printer.h"
#include "ui/board_logic.h"
#include "ui/order_age.h"
#include "ui/print_health.h"

#include <QFont>
#include <QMainWindow>
#include <QMap>
#include <QSet>
#include <QString>
#include <memory>

class ApiClient;
class ApiRunner;
class AutoPrint;
class BoardFill;
class BoardPoll;
class SessionRecovery;
class BoardKeyboard;
class KanbanColumn;
class OrderCard;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The program's one window after sign-in: header, search row and the live
// board of the shop's active orders, plus the automatic printing.
//
// It is also where every print reports its outcome (PrintObserver): the
// printer status beside the printer button and the cards' "NÃO IMPRESSO"
// badges follow those reports.
class MainWindow : public QMainWindow, public PrintObserver {
    Q_OBJECT
public:
    explicit MainWindow(std::shared_ptr<ApiClient> api_client, QWidget* parent = nullptr);
    ~MainWindow() override;

    // State shared by the whole operator interface.
    std::shared_ptr<ApiClient> api_client;
    // Every service call and print job goes through it, off the UI thread.
    std::unique_ptr<ApiRunner> runner;
    BoardPoll* board_poll = nullptr;
    BoardFill* board_fill = nullptr;
    AutoPrint* auto_print = nullptr;
    SessionRecovery* session_recovery = nullptr;
    board::OrderMap orders;          // orders of the last poll that got a list
    bool is_store_open = true;
    ThermalPrinter printer;
    QSet<qint64> _printed_order_ids; // printed automatically in this run
    PrintLedger print_ledger;        // printed automatically, across restarts
    Json _cached_store_data;         // store header used by reprints
    bool auto_accept_enabled = false;
    bool repeat_alert_enabled = false;

    // The workstation's clock (tests inject one); the service's clock as the
    // order list reports it; the repeating chime; the printer's health.
    board::Clock clock;
    board::ServerClock server_clock;
    board::RepeatAlert repeat_alert;
    PrintHealth print_health;
    BoardKeyboard* keyboard = nullptr;

    // Widgets other parts reach.
    QLabel* status_label = nullptr;
    QCheckBox* auto_accept_checkbox = nullptr;
    QCheckBox* repeat_alert_checkbox = nullptr;
    QLabel* printer_status_label = nullptr;
    QPushButton* printer_btn = nullptr;
    QPushButton* toggle_button = nullptr;
    QLineEdit* search_input = nullptr;
    QPushButton* refresh_btn = nullptr;
    QMap<QString, KanbanColumn*> columns;

    // Timers: the repeating board poll, its one early first poll, and the
    // automatic printing.
    QTimer* poll_timer = nullptr;
    QTimer* first_poll_timer = nullptr;
    QTimer* print_timer = nullptr;
    // The ages of the cards, and the repeating chime's check.
    QTimer* age_timer = nullptr;
    QTimer* alert_timer = nullptr;

    // Frame.
    void _on_auto_accept_toggled(bool checked);
    void _fetch_store_status();
    void _toggle_store();
    void _update_toggle_button_style();
    QString _get_main_style() const;
    static QFont _bold_font(int point_size);
    void _open_printer_settings();
    void _on_repeat_alert_toggled(bool checked);

    // Board.
    void _start_polling();
    void _poll_orders();
    void _auto_accept_order(const OrderPtr& order);
    void _connect_card_signals();
    void _on_search(const QString& text);
    void _manual_refresh();
    // Ages on every card, from the service's clock; no card is rebuilt.
    void _refresh_ages();
    // Plays the repeating chime when it is due.
    void _check_repeat_alert();

    // Print outcomes.
    void print_succeeded(Kind kind, std::optional<qint64> order_id) override;
    void print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason) override;
    void _show_print_health();
    void _show_unprinted_badges();

    // Card actions.
    void _on_accept(OrderPtr order);
    void _on_cancel_request(OrderPtr order);
    void _on_mark_ready(OrderPtr order);
    void _on_dispatch_request(OrderPtr order);
    void _on_complete(OrderPtr order);
    void _on_details(OrderPtr order);
    void _on_print(OrderPtr order);
    void _on_verify_payment(OrderPtr order);

    // Automatic printing.
    void _load_printer_settings();
    void _start_auto_print();
    void _poll_auto_print();

    // Whether no request or print job of the window is waiting for its
    // answer, and the board shows its last fill entirely.
    bool is_idle() const;

private:
    friend class AutoPrint;
    friend class BoardPoll;
    friend class SessionRecovery;

    void _build_ui();
    void _fit_to_screen();
    void _set_status(const QString& text, const QString& color);
    // Makes the columns show these lists (COLUMN_DEFS order), then wires the
    // new cards and runs _after_fill; a fill that builds many cards does so
    // over several turns of the event loop (BoardFill).
    void _fill_columns(const std::vector<std::vector<OrderPtr>>& lists);
    // Each column's orders through the search text, in COLUMN_DEFS order.
    std::vector<std::vector<OrderPtr>> _filtered_columns(const QString& text) const;
    void _change_status(const OrderPtr& order, const QString& status, const QString& fallback);
    // A card's buttons stay disabled while a request it started runs, also
    // across the board's rebuilds.
    void _set_busy(qint64 order_id, bool busy);
    void _apply_busy_cards();
    // What every fill of the columns is followed by: ages, badges, selection.
    void _after_fill();
    // The printer the status beside the printer button speaks of; a new
    // one starts with nothing known.
    void _note_printer();
    std::optional<QString> _health_printer;

    QSet<qint64> _busy_orders;
    int _toggle_button_height = 0;  // measured once: both states share padding and font
    QString _status_color = QStringLiteral("#64748b");  // the status line's colour now
};
