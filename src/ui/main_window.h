#pragma once

#include "ui/shift/shift.h"
#include "ui/shift/shift_view.h"

#include <QMainWindow>
#include <QMap>
#include <QString>
#include <memory>

class ApiClient;
class ApiRunner;
class AutoPrint;
class BoardFill;
class BoardKeyboard;
class BoardPoll;
class CardActions;
class DesktopAlerts;
class KanbanColumn;
class PrintStatus;
class QCheckBox;
class QCloseEvent;
class QFont;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class RepeatChime;
class SessionRecovery;
class StoreSwitch;

// The program's one window after sign-in: header, search row and the live
// board of the shop's active orders. It owns the shift's state and the
// controllers that carry the shift (the board poll, the automatic printing,
// the card actions, the shop's state, the way back into a lost session),
// wires them together and shows what they report.
class MainWindow : public QMainWindow, private ShiftView {
    Q_OBJECT
public:
    explicit MainWindow(std::shared_ptr<ApiClient> api_client, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The widgets of the frame, as the shortcuts and the tests reach them.
    struct Frame {
        QLabel* status_label = nullptr;
        QCheckBox* auto_accept_checkbox = nullptr;
        QCheckBox* repeat_alert_checkbox = nullptr;
        QLabel* printer_status_label = nullptr;
        QPushButton* printer_btn = nullptr;
        QPushButton* preferences_btn = nullptr;
        // Beside the status line while the session is lost.
        QPushButton* sign_in_btn = nullptr;
        QPushButton* toggle_button = nullptr;
        QLineEdit* search_input = nullptr;
        // "● {n} pedido(s) novo(s) fora da busca": a click clears the search.
        QPushButton* search_notice = nullptr;
        QPushButton* refresh_btn = nullptr;
        QMap<QString, KanbanColumn*> columns;
        // The ages of the cards.
        QTimer* age_timer = nullptr;
    };
    const Frame& frame() const { return _frame; }

    const std::shared_ptr<ApiClient>& api_client() const { return _api_client; }
    Shift& shift() { return _shift; }
    ApiRunner& runner() { return *_runner; }
    BoardPoll& board_poll() { return *_board_poll; }
    BoardFill& board_fill() { return *_board_fill; }
    BoardKeyboard& keyboard() { return *_keyboard; }
    AutoPrint& auto_print() { return *_auto_print; }
    CardActions& card_actions() { return *_card_actions; }
    PrintStatus& print_status() { return *_print_status; }
    RepeatChime& repeat_chime() { return *_repeat_chime; }
    SessionRecovery& session_recovery() { return *_session_recovery; }
    StoreSwitch& store_switch() { return *_store_switch; }
    DesktopAlerts& desktop_alerts() { return *_desktop_alerts; }

    // Shown, restored and in front (a click on the tray, a second start).
    void bring_to_front();

    // What the age timer's tick does: every card's age from the service's
    // clock; no card is rebuilt.
    void refresh_ages();

    // The card order chosen now (the preferences' "Ordem dos cartões"): the
    // columns take it at once, their cards moved, none built again. The
    // setting itself is written by whoever chose.
    void set_card_order(board::CardOrder order);

    // Whether no request or print job of the window is waiting for its
    // answer, and the board shows its last fill entirely.
    bool is_idle() const;

    // The sheet the window carried over everything once; now each of its
    // rules is on the widget it selects, so that no style sheet lies over
    // the board's cards (see card_look.h).
    static QString main_style();

protected:
    // Closing on purpose only: while the shop is open the operator is asked.
    void closeEvent(QCloseEvent* event) override;

private:
    // ShiftView
    void show_status(const QString& text, const QString& color) override;
    void show_board(const std::vector<std::vector<OrderPtr>>& lists) override;
    QString search_text() const override;
    void show_busy(qint64 order_id, bool busy) override;
    QWidget* dialog_parent() override { return this; }

    // The frame (main_window_frame.cpp).
    void _build_ui();
    void _build_header(QWidget* central, QVBoxLayout* root);
    void _build_search_row(QWidget* central, QVBoxLayout* root);
    void _build_board(QWidget* central, QVBoxLayout* root);
    void _fit_to_screen();
    static QFont _bold_font(int point_size);
    void _update_toggle_button_style();

    // What the frame's controls do.
    void _on_auto_accept_toggled(bool checked);
    void _on_repeat_alert_toggled(bool checked);
    void _open_printer_settings();
    void _open_preferences();
    // What "Salvar" in "Preferências" changes in the running window.
    void _apply_preferences();
    // The shop button: closing the shop is asked first.
    void _on_toggle_clicked();
    // The tray's "Sair": the question, then the program ends.
    void _quit_from_tray();
    void _on_session_lost();
    void _on_search(const QString& text);
    void _manual_refresh();

    // What the board shows besides its cards' records.
    void _wire_new_cards();
    void _after_fill();
    void _show_print_health();
    void _show_unprinted_badges();
    void _show_search_notice();

    std::shared_ptr<ApiClient> _api_client;
    Shift _shift;
    // Every service call and print job goes through it, off the UI thread.
    std::unique_ptr<ApiRunner> _runner;
    Frame _frame;
    BoardFill* _board_fill = nullptr;
    BoardKeyboard* _keyboard = nullptr;

    // The controllers, destroyed before the shift they work on.
    std::unique_ptr<PrintStatus> _print_status;
    std::unique_ptr<BoardPoll> _board_poll;
    std::unique_ptr<AutoPrint> _auto_print;
    std::unique_ptr<CardActions> _card_actions;
    std::unique_ptr<StoreSwitch> _store_switch;
    std::unique_ptr<RepeatChime> _repeat_chime;
    std::unique_ptr<SessionRecovery> _session_recovery;
    std::unique_ptr<DesktopAlerts> _desktop_alerts;

    bool _close_to_tray = false;   // "Minimizar para a bandeja ao fechar"
    bool _quitting = false;        // the tray's "Sair" is under way
    bool _session_ending = false;  // the system logs off: nothing is asked

    int _toggle_button_height = 0;  // measured once: both states share padding and font
    bool _small_screen = false;     // the window's usual size did not fit the screen
    QString _status_color = QStringLiteral("#64748b");  // the status line's colour now
    int _cards_shown = 0;            // on the board after the last fill that changed it
    QTimer* _shrunk_timer = nullptr; // gives the freed cards' memory back, once they are gone
};
