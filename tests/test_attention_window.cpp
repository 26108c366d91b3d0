// The board's side of what keeps an order from waiting unseen: ages on the
// cards, the repeating chime, the printer's health and the keyboard, through
// the real window against a scripted order service on loopback, a private
// CUPS scheduler and a recording sound player, with an injected clock.

#include "support/card_buttons.h"
#include "support/board_shop.h"
#include "support/window_test.h"
#include "support/cups_fixture.h"
#include "support/modal_watcher.h"
#include "support/settle.h"

#include "api/client.h"
#include "ui/board/board_keyboard.h"
#include "ui/board/kanban_column.h"
#include "ui/main_window.h"
#include "ui/board/board_fill.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"
#include "ui/board/order_card.h"
#include "ui/dialogs/printer_dialog.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QFile>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

extern BoardShop* g_attention_shop;
extern QString g_attention_paplay_log;
void PrintTo(const QString& text, std::ostream* os);

namespace {

BoardShop*& g_shop = g_attention_shop;
QString& g_paplay_log = g_attention_paplay_log;

class AttentionWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window_test::forget_settings_and_prints();
        g_shop->reset();
        local = QDateTime(QDate(2026, 1, 1), QTime(9, 0));
    }

    std::unique_ptr<MainWindow> make_window() {
        auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        for (QTimer* t : {w->board_poll().timer(), w->board_poll().first_timer(), w->auto_print().timer(), w->frame().age_timer, w->repeat_chime().timer()})
            t->stop();
        w->shift().clock = [this] { return local; };
        settle(*w);  // the shop's state at start
        return w;
    }

    static OrderCard* card(MainWindow& w, qint64 id) {
        for (KanbanColumn* column : std::as_const(w.frame().columns))
            if (OrderCard* c = column->cards.value(id)) return c;
        return nullptr;
    }
    static QString column_of(MainWindow& w, qint64 id) {
        for (KanbanColumn* column : std::as_const(w.frame().columns))
            if (column->cards.contains(id)) return column->col_def.key;
        return {};
    }
    static bool badge_shown(OrderCard* c) { return c->unprinted_label()->isVisibleTo(c); }
    static QColor text_color(const CardText* text) { return text->color(); }
    static QColor text_color(QLabel* label) {
        label->ensurePolished();
        return label->palette().color(label->foregroundRole());
    }
    static std::size_t list_polls() { return g_shop->requests_to("/api/orders/list").size(); }
    static std::size_t acceptances() {
        std::size_t n = 0;
        for (const auto& r : g_shop->requests_to("/tenant/orders/update-api"))
            if (r.form.count("status") && r.form.at("status") == "accepted") ++n;
        return n;
    }

    static Json created(Json record, const char* created_at) {
        record["created_at"] = created_at;
        return record;
    }
    static void serve(const Json& records, const char* server_time) {
        g_shop->set_orders_answer(Json{{"orders", records}, {"server_time", server_time}});
    }

    QDateTime local;
};

TEST_F(AttentionWindow, AgesShowInTheirColoursAndMoveOnWithoutRebuildingCards) {
    // The workstation's clock is three hours behind the service's: ages
    // follow the service.
    serve(Json::array({
              created(order_record(1, "pending"), "2026-01-01 11:59:30"),
              created(order_record(2, "pending"), "2026-01-01 11:55:00"),
              created(order_record(3, "pending"), "2026-01-01 11:50:00"),
              created(order_record(4, "accepted"), "2026-01-01 11:40:01"),
              created(order_record(5, "preparation"), "2026-01-01 11:40:00"),
              created(order_record(6, "accepted"), "2026-01-01 11:30:00"),
              created(order_record(7, "ready"), "2026-01-01 10:00:00"),
              created(order_record(8, "delivery"), "2026-01-01T11:00:00"),
          }),
          "2026-01-01 12:00:00");
    auto w = make_window();
    EXPECT_EQ(w->frame().age_timer->interval(), 30000);
    w->board_poll().poll();
    settle(*w);

    struct Expect {
        qint64 id;
        const char* text;  // empty: no age shown
        const char* color;
    };
    auto check = [&](std::initializer_list<Expect> expected) {
        for (const Expect& e : expected) {
            OrderCard* c = card(*w, e.id);
            ASSERT_NE(c, nullptr) << e.id;
            if (!*e.text) {
                EXPECT_FALSE(c->age_label->isVisibleTo(c)) << e.id;
                continue;
            }
            EXPECT_TRUE(c->age_label->isVisibleTo(c)) << e.id;
            EXPECT_EQ(c->age_label->text(), QString::fromUtf8(e.text)) << e.id;
            EXPECT_EQ(text_color(c->age_label), QColor(QLatin1String(e.color))) << e.id;
            EXPECT_EQ(c->age_label->font().pixelSize(), 10);
            EXPECT_TRUE(c->age_label->font().bold());
        }
    };
    check({{1, "0 min", "#64748b"},
           {2, "5 min", "#f59e0b"},
           {3, "10 min", "#ef4444"},
           {4, "19 min", "#64748b"},
           {5, "20 min", "#f59e0b"},
           {6, "30 min", "#ef4444"},
           {7, "2 h 00", "#64748b"},
           {8, "", ""}});
    EXPECT_EQ(card(*w, 8)->time_label->text(), QStringLiteral("--:--"));
    w->show();
    QApplication::processEvents();
    // After the time, in the card's first row.
    EXPECT_GT(card(*w, 1)->age_label->x(), card(*w, 1)->time_label->x());

    // 30 s on: the age timer's tick changes texts and colours only.
    std::map<qint64, OrderCard*> before;
    for (qint64 id = 1; id <= 8; ++id) before[id] = card(*w, id);
    g_shop->clear_requests();
    local = local.addSecs(30);
    w->refresh_ages();
    check({{1, "1 min", "#64748b"}, {4, "20 min", "#f59e0b"}, {6, "30 min", "#ef4444"}});
    for (qint64 id = 1; id <= 8; ++id) EXPECT_EQ(card(*w, id), before[id]);
    EXPECT_TRUE(g_shop->requests().empty());

    // A poll brings the service's clock again: five minutes later there,
    // while the workstation's clock stands still.
    serve(Json::array({
              created(order_record(1, "pending"), "2026-01-01 11:59:30"),
              created(order_record(2, "pending"), "2026-01-01 11:55:00"),
              created(order_record(4, "accepted"), "2026-01-01 11:40:01"),
          }),
          "2026-01-01 12:05:00");
    w->board_poll().poll();
    settle(*w);
    check({{1, "5 min", "#f59e0b"}, {2, "10 min", "#ef4444"}, {4, "24 min", "#f59e0b"}});
    EXPECT_EQ(card(*w, 1), before[1]);  // same status: the same card
}

// Placed 46 minutes ago and accepted only now: in the kitchen the age
// counts from the acceptance, whether the operator or the program accepted.
TEST_F(AttentionWindow, InTheKitchenAnOrderAcceptedLateIsNotOld) {
    auto accepted_now = [](Json record) {
        record["status"] = "accepted";
        record["accepted_at"] = "2026-01-01 11:59:30";
        return record;
    };
    const Json by_hand = created(order_record(1, "pending", "pix"), "2026-01-01 11:14:00");
    const Json by_itself = created(order_record(2, "pending", "money"), "2026-01-01 11:14:00");
    serve(Json::array({by_hand}), "2026-01-01 12:00:00");
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(card(*w, 1)->age_label->text(), QStringLiteral("46 min"));

    serve(Json::array({accepted_now(by_hand)}), "2026-01-01 12:00:00");
    card_button(card(*w, 1), "Aceitar")->click();
    settle(*w);
    ASSERT_EQ(column_of(*w, 1), QStringLiteral("kitchen"));
    EXPECT_EQ(card(*w, 1)->age_label->text(), QStringLiteral("0 min"));
    EXPECT_EQ(text_color(card(*w, 1)->age_label), QColor(QStringLiteral("#64748b")));

    // Accepted by the program: until the service tells when, its creation;
    // then its card is built again in place, from the acceptance.
    w->frame().auto_accept_checkbox->setChecked(true);
    serve(Json::array({accepted_now(by_hand), by_itself}), "2026-01-01 12:00:00");
    w->board_poll().poll();
    settle(*w);
    ASSERT_EQ(column_of(*w, 2), QStringLiteral("kitchen"));
    EXPECT_EQ(card(*w, 2)->age_label->text(), QStringLiteral("46 min"));
    serve(Json::array({accepted_now(by_hand), accepted_now(by_itself)}), "2026-01-01 12:00:00");
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(card(*w, 2)->age_label->text(), QStringLiteral("0 min"));
    EXPECT_EQ(text_color(card(*w, 2)->age_label), QColor(QStringLiteral("#64748b")));
}

TEST_F(AttentionWindow, RepeatAlertIsStoredAndRingsEveryThirtySecondsUntilAccepted) {
    const auto chimes = [] { return count_lines(g_paplay_log); };
    // Waits for the recording player's processes to have written their lines.
    auto expect_chimes = [&](int n) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return chimes() >= n; }, 5000)) << chimes() << " < " << n;
        QTest::qWait(100);
        EXPECT_EQ(chimes(), n);
    };

    serve(Json::array({created(order_record(1, "pending"), "2026-01-01 11:59:40")}),
          "2026-01-01 12:00:00");
    auto w = make_window();
    w->show();
    QApplication::processEvents();
    EXPECT_EQ(w->repeat_chime().timer()->interval(), 1000);
    EXPECT_EQ(w->frame().repeat_alert_checkbox->text(), QStringLiteral("Repetir alerta até aceitar"));
    EXPECT_FALSE(w->frame().repeat_alert_checkbox->isChecked());
    EXPECT_EQ(w->frame().repeat_alert_checkbox->styleSheet(), w->frame().auto_accept_checkbox->styleSheet());
    EXPECT_GT(w->frame().repeat_alert_checkbox->y(), w->frame().auto_accept_checkbox->y());

    const int start = chimes();
    w->board_poll().poll();  // a new pending order: the poll's own chime
    settle(*w);
    expect_chimes(start + 1);

    // Off: nothing more, however long the order waits.
    for (int i = 0; i < 4; ++i) {
        local = local.addSecs(30);
        w->repeat_chime().check();
    }
    expect_chimes(start + 1);

    // On: written and flushed at once.
    w->frame().repeat_alert_checkbox->setChecked(true);
    EXPECT_TRUE(constants::open_settings()->value(constants::KEY_REPEAT_ALERT).toBool());
    w->repeat_chime().check();
    expect_chimes(start + 2);
    for (int i = 0; i < 4; ++i) {  // 28 s: never closer than 30 s
        local = local.addSecs(7);
        w->repeat_chime().check();
    }
    expect_chimes(start + 2);
    local = local.addSecs(2);  // 30 s after the last chime
    w->repeat_chime().check();
    w->repeat_chime().check();  // never two at once
    expect_chimes(start + 3);

    // Accepted: silence from then on.
    serve(Json::array({created(order_record(1, "accepted"), "2026-01-01 11:59:40")}),
          "2026-01-01 12:03:00");
    w->board_poll().poll();
    settle(*w);
    for (int i = 0; i < 3; ++i) {
        local = local.addSecs(30);
        w->repeat_chime().check();
    }
    expect_chimes(start + 3);

    // A pending order younger than a minute does not repeat yet; the
    // setting is read back at the next start.
    serve(Json::array({created(order_record(2, "pending"), "2026-01-01 12:04:30")}),
          "2026-01-01 12:05:00");
    auto restarted = make_window();
    EXPECT_TRUE(restarted->frame().repeat_alert_checkbox->isChecked());
    restarted->board_poll().poll();
    settle(*restarted);
    expect_chimes(start + 4);  // the poll's chime for the new order
    local = local.addSecs(31);
    restarted->repeat_chime().check();  // 61 s old on the service's clock
    expect_chimes(start + 5);
}

// ------------------------------------------------------------ printer health

Json payload(int id) {
    return Json{
        {"id", id},
        {"customer_name", "Cliente"},
        {"delivery_method", "pickup"},
        {"payment_method", "money"},
        {"payment_formatted", "Dinheiro"},
        {"payment_status", "pending"},
        {"subtotal", 20.0},
        {"total", 20.0},
        {"created_at", "2026-01-01 12:00:00"},
        {"items", Json::array({Json{{"quantity", 1}, {"product_name", "Pastel"}, {"total_price", 20.0}}})},
    };
}

class PrintHealthWindow : public AttentionWindow {
protected:
    static void SetUpTestSuite() {
        cups = new CupsFixture();
        if (!cups->start() || cups->add_queue(QStringLiteral("balcao")).isEmpty())
            start_error = cups->last_error();
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
    }
    void SetUp() override {
        AttentionWindow::SetUp();
        if (!start_error.isEmpty()) GTEST_SKIP() << "CUPS: " << start_error.toStdString();
        cups->enable_queue(QStringLiteral("balcao"));
    }
    int jobs() const { return cups->job_count(QStringLiteral("balcao")); }

    static inline CupsFixture* cups = nullptr;
    static inline QString start_error;
};

TEST_F(PrintHealthWindow, FailedAutomaticPrintShowsOnTheBoardUntilTheOrderPrints) {
    serve(Json::array({order_record(31, "accepted", "money"), order_record(32, "accepted", "money")}),
          "2026-01-01 12:00:00");
    g_shop->set_accepted_answer(Json{{"success", true}, {"orders", Json::array({payload(31)})}});
    auto w = make_window();
    w->show();
    w->board_poll().poll();
    settle(*w);
    EXPECT_FALSE(w->frame().printer_status_label->isVisible());  // no printer chosen
    EXPECT_FALSE(badge_shown(card(*w, 31)));

    w->shift().printer.select_printer(QStringLiteral("balcao"));
    ASSERT_TRUE(cups->disable_queue(QStringLiteral("balcao")));
    local = QDateTime(QDate(2026, 1, 1), QTime(19, 42, 10));
    w->auto_print().poll();
    settle(*w);

    EXPECT_TRUE(w->frame().printer_status_label->isVisible());
    EXPECT_EQ(w->frame().printer_status_label->text(), QStringLiteral("● Falha na impressão — 19:42"));
    EXPECT_EQ(text_color(w->frame().printer_status_label), QColor(QStringLiteral("#ef4444")));
    EXPECT_FALSE(w->frame().printer_status_label->toolTip().isEmpty());  // lp's own reason
    // Beside the printer button.
    EXPECT_LT(w->frame().printer_status_label->geometry().right(), w->frame().printer_btn->x());

    OrderCard* failed = card(*w, 31);
    EXPECT_TRUE(badge_shown(failed));
    EXPECT_EQ(failed->unprinted_label()->text(), QStringLiteral("NÃO IMPRESSO"));
    EXPECT_EQ(text_color(failed->unprinted_label()), QColor(QStringLiteral("#fca5a5")));
    EXPECT_EQ(failed->unprinted_label()->font().pixelSize(), 8);
    EXPECT_TRUE(failed->unprinted_label()->font().bold());
    EXPECT_FALSE(badge_shown(card(*w, 32)));

    // Still failing later: the time of the first failure stays. A poll keeps
    // the badge on the card.
    local = local.addSecs(600);
    w->auto_print().poll();
    settle(*w);
    EXPECT_EQ(w->frame().printer_status_label->text(), QStringLiteral("● Falha na impressão — 19:42"));
    w->board_poll().poll();
    settle(*w);
    EXPECT_TRUE(badge_shown(card(*w, 31)));

    // The queue works again: the next automatic print clears both.
    ASSERT_TRUE(cups->enable_queue(QStringLiteral("balcao")));
    const int before = jobs();
    w->auto_print().poll();
    settle(*w);
    ASSERT_FALSE(cups->wait_for_jobs(QStringLiteral("balcao"), before + 1).isEmpty());
    EXPECT_EQ(w->frame().printer_status_label->text(), QStringLiteral("● Impressora pronta"));
    EXPECT_EQ(text_color(w->frame().printer_status_label), QColor(QStringLiteral("#10b981")));
    EXPECT_TRUE(w->frame().printer_status_label->toolTip().isEmpty());
    EXPECT_FALSE(badge_shown(card(*w, 31)));

    // Failing again, then another printer is chosen (as the dialog does):
    // nothing is known of it yet, and the order keeps its badge.
    ASSERT_TRUE(cups->disable_queue(QStringLiteral("balcao")));
    g_shop->set_accepted_answer(Json{{"success", true}, {"orders", Json::array({payload(32)})}});
    w->auto_print().poll();
    settle(*w);
    EXPECT_TRUE(w->frame().printer_status_label->isVisibleTo(w.get()));
    EXPECT_TRUE(badge_shown(card(*w, 32)));
    w->shift().printer.select_printer(QStringLiteral("cozinha"));
    emit w->print_status().changed();
    EXPECT_FALSE(w->frame().printer_status_label->isVisibleTo(w.get()));
    EXPECT_TRUE(badge_shown(card(*w, 32)));
}

TEST_F(PrintHealthWindow, ASuccessfulReprintOrTestPageClearsTheFailure) {
    serve(Json::array({order_record(41, "accepted", "money")}), "2026-01-01 12:00:00");
    g_shop->set_accepted_answer(Json{{"success", true}, {"orders", Json::array({payload(41)})}});
    auto w = make_window();
    w->show();
    w->board_poll().poll();
    settle(*w);
    w->shift().printer.select_printer(QStringLiteral("balcao"));
    ASSERT_TRUE(cups->disable_queue(QStringLiteral("balcao")));
    w->auto_print().poll();
    settle(*w);
    ASSERT_TRUE(badge_shown(card(*w, 41)));

    // A reprint that fails leaves it; one that works clears it.
    {
        ModalWatcher modals;
        card(*w, 41)->print_btn->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].title, QStringLiteral("Erro"));
    }
    EXPECT_TRUE(badge_shown(card(*w, 41)));
    ASSERT_TRUE(cups->enable_queue(QStringLiteral("balcao")));
    {
        ModalWatcher modals;
        card(*w, 41)->print_btn->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].title, QStringLiteral("Impressão"));
    }
    EXPECT_FALSE(badge_shown(card(*w, 41)));
    EXPECT_EQ(w->frame().printer_status_label->text(), QStringLiteral("● Impressora pronta"));

    // A failing automatic print, then the dialog's test page once the queue works.
    ASSERT_TRUE(cups->disable_queue(QStringLiteral("balcao")));
    w->auto_print().poll();
    settle(*w);
    EXPECT_TRUE(w->frame().printer_status_label->text().startsWith(QStringLiteral("● Falha na impressão")));
    ASSERT_TRUE(cups->enable_queue(QStringLiteral("balcao")));
    ModalWatcher modals([](QWidget* modal) {
        auto* dialog = qobject_cast<PrinterDialog*>(modal);
        if (!dialog) return false;
        // Once the printers are listed: the test page; once it has been
        // answered (its box closed by the watcher): close the dialog.
        auto* steps = new QTimer(dialog);
        auto clicked = std::make_shared<bool>(false);
        QObject::connect(steps, &QTimer::timeout, dialog, [dialog, clicked] {
            const int index = dialog->printer_combo->findData(QStringLiteral("balcao"));
            if (!dialog->test_btn->isEnabled() || index < 0 ||
                QApplication::activeModalWidget() != dialog)
                return;
            if (*clicked) return dialog->reject();
            dialog->printer_combo->setCurrentIndex(index);
            dialog->test_btn->click();
            *clicked = true;
        });
        steps->start(10);
        return true;
    });
    w->frame().printer_btn->click();
    ASSERT_EQ(modals.boxes().size(), 1u);
    EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Sucesso"));
    EXPECT_EQ(w->frame().printer_status_label->text(), QStringLiteral("● Impressora pronta"));
}

// ------------------------------------------------------------ keyboard

class BrowserSpy : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

class KeyboardWindow : public AttentionWindow {
protected:
    std::unique_ptr<MainWindow> shown_window() {
        auto w = make_window();
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
    static void key(MainWindow& w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The offscreen platform does not give the window back its
        // activation when a modal dialog closes, as a desktop does.
        if (!w.isActiveWindow()) {
            QApplication::setActiveWindow(&w);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        }
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
        QTest::keyClick(target, k, mods);
        settle(w);
    }
};

TEST_F(KeyboardWindow, SearchAndRefreshKeys) {
    serve(Json::array({order_record(1, "pending")}), "2026-01-01 12:00:00");
    auto w = shown_window();
    EXPECT_TRUE(w->frame().refresh_btn->toolTip().contains(QStringLiteral("F5")));
    EXPECT_TRUE(w->frame().refresh_btn->toolTip().startsWith(QStringLiteral("Atualizar agora")));
    EXPECT_TRUE(w->frame().search_input->toolTip().contains(QStringLiteral("Ctrl+F")));
    EXPECT_TRUE(w->frame().search_input->toolTip().contains(QStringLiteral("Esc")));

    g_shop->clear_requests();
    key(*w, Qt::Key_F5);
    EXPECT_EQ(list_polls(), 1u);
    ASSERT_NE(card(*w, 1), nullptr);

    w->frame().search_input->setText(QStringLiteral("maria"));
    w->setFocus();
    key(*w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w->frame().search_input->hasFocus());
    EXPECT_EQ(w->frame().search_input->selectedText(), QStringLiteral("maria"));
    EXPECT_EQ(card(*w, 1), nullptr);  // filtered out

    key(*w, Qt::Key_Escape);
    EXPECT_TRUE(w->frame().search_input->text().isEmpty());
    EXPECT_NE(card(*w, 1), nullptr);  // the filter is gone

    // Escape elsewhere leaves the search alone.
    w->frame().search_input->setText(QStringLiteral("maria"));
    w->setFocus();
    key(*w, Qt::Key_Escape);
    EXPECT_EQ(w->frame().search_input->text(), QStringLiteral("maria"));
}

TEST_F(KeyboardWindow, ArrowsSelectAndEnterAcceptsExactlyOnce) {
    Json ready = order_record(5, "ready");
    ready["delivery_method"] = "pickup";
    serve(Json::array({order_record(1, "pending"), order_record(2, "pending"), order_record(3, "accepted"),
                       ready, order_record(6, "delivery")}),
          "2026-01-01 12:00:00");
    auto w = shown_window();
    w->board_poll().poll();
    settle(*w);
    EXPECT_FALSE(w->keyboard().selected());
    EXPECT_TRUE(card(*w, 1)->toolTip().contains(QStringLiteral("Enter")));

    struct Step {
        Qt::Key key;
        qint64 selected;
    };
    // From the search field the first arrow takes the keyboard to the board.
    w->frame().search_input->setFocus();
    key(*w, Qt::Key_Down);
    EXPECT_EQ(w->keyboard().selected(), std::optional<qint64>(2));
    EXPECT_FALSE(w->frame().search_input->hasFocus());

    // Novos: 2, 1 | Cozinha: 3 | Pronto: 5 | Em Rota: 6
    const Step steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 1},  {Qt::Key_Right, 3},
                          {Qt::Key_Right, 5}, {Qt::Key_Right, 6}, {Qt::Key_Right, 6}, {Qt::Key_Left, 5},
                          {Qt::Key_Left, 3}, {Qt::Key_Left, 2}, {Qt::Key_Down, 1}};
    for (const Step& s : steps) {
        key(*w, s.key);
        EXPECT_EQ(w->keyboard().selected(), std::optional<qint64>(s.selected)) << s.key;
        int marked = 0;
        for (KanbanColumn* column : std::as_const(w->frame().columns))
            for (OrderCard* c : std::as_const(column->cards)) marked += c->is_selected() ? 1 : 0;
        EXPECT_EQ(marked, 1);
    }
    OrderCard* selected = card(*w, 1);
    ASSERT_TRUE(selected->is_selected());
    // The border: 2px in the accent colour, drawn on the card's edge.
    QApplication::processEvents();
    const QImage image = selected->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, 1), QColor(QStringLiteral("#6366f1")));
    const QImage plain = card(*w, 2)->grab().toImage();
    EXPECT_NE(plain.pixelColor(plain.width() / 2, 1), QColor(QStringLiteral("#6366f1")));

    // Enter presses "Aceitar": one acceptance, the board polled at once.
    g_shop->clear_requests();
    serve(Json::array({order_record(1, "accepted"), order_record(2, "pending"), order_record(3, "accepted"),
                       ready, order_record(6, "delivery")}),
          "2026-01-01 12:00:00");
    key(*w, Qt::Key_Return);
    EXPECT_EQ(acceptances(), 1u);
    ASSERT_EQ(g_shop->requests_to("/tenant/orders/update-api").size(), 1u);
    EXPECT_EQ(g_shop->requests_to("/tenant/orders/update-api")[0].form.at("order_id"), "1");
    EXPECT_EQ(list_polls(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The selection follows its order to the kitchen and survives polls.
    EXPECT_EQ(column_of(*w, 1), QStringLiteral("kitchen"));
    EXPECT_EQ(w->keyboard().selected(), std::optional<qint64>(1));
    EXPECT_TRUE(card(*w, 1)->is_selected());
    w->board_poll().poll();
    settle(*w);
    EXPECT_TRUE(card(*w, 1)->is_selected());

    // Gone from the board: no selection, and Enter does nothing.
    serve(Json::array({order_record(2, "pending")}), "2026-01-01 12:00:00");
    w->board_poll().poll();
    settle(*w);
    EXPECT_FALSE(w->keyboard().selected());
    g_shop->clear_requests();
    key(*w, Qt::Key_Return);
    EXPECT_TRUE(g_shop->requests_to("/tenant/orders/update-api").empty());
}

TEST_F(KeyboardWindow, CardKeysOpenDetailsReprintAndCancel) {
    serve(Json::array({order_record(1, "pending"), order_record(6, "delivery")}), "2026-01-01 12:00:00");
    auto w = shown_window();
    w->board_poll().poll();
    settle(*w);
    BrowserSpy spy;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &spy, "open");

    key(*w, Qt::Key_Down);  // order 1
    ASSERT_EQ(w->keyboard().selected(), std::optional<qint64>(1));
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* dialog;  // the modal that opens, or none
    };
    const Case cases[] = {
        {Qt::Key_D, Qt::ControlModifier, "OrderDetailDialog"},
        {Qt::Key_Delete, Qt::NoModifier, "CancelDialog"},
    };
    for (const Case& c : cases) {
        ModalWatcher modals;
        key(*w, c.key, c.mods);
        ASSERT_EQ(modals.seen.size(), 1u) << c.dialog;
        EXPECT_EQ(modals.seen[0].class_name, QString::fromLatin1(c.dialog));
    }
    // No printer chosen: the reprint opens the print page, as the icon does.
    key(*w, Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(spy.urls.size(), 1);
    EXPECT_TRUE(spy.urls[0].path().endsWith(QStringLiteral("/tenant/orders/print/1")));

    // The order on route has no cancel icon: Delete does nothing there.
    key(*w, Qt::Key_Right);
    ASSERT_EQ(w->keyboard().selected(), std::optional<qint64>(6));
    {
        ModalWatcher modals;
        key(*w, Qt::Key_Delete);
        QTest::qWait(50);
        EXPECT_TRUE(modals.seen.empty());
    }
    // While typing in the search field the card keys stay with the field.
    w->frame().search_input->setFocus();
    {
        ModalWatcher modals;
        key(*w, Qt::Key_D, Qt::ControlModifier);
        key(*w, Qt::Key_Return);
        QTest::qWait(50);
        EXPECT_TRUE(modals.seen.empty());
    }
    EXPECT_TRUE(g_shop->requests_to("/tenant/orders/update-api").empty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

} // namespace

#include "test_attention_window.moc"
