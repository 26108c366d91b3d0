// The main window's frame, the card actions and the automatic printing,
// against a scripted order service on loopback and a private CUPS scheduler.

#include "support/card_buttons.h"
#include "support/board_shop.h"
#include "support/window_test.h"
#include "support/settle.h"
#include "support/cups_fixture.h"
#include "support/modal_watcher.h"

#include "api/client.h"
#include "ui/dialogs/cancel_dialog.h"
#include "ui/board/kanban_column.h"
#include "ui/main_window.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_keyboard.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"
#include "ui/board/order_card.h"
#include "ui/dialogs/order_detail_dialog.h"
#include "ui/dialogs/printer_dialog.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace {

using board_shop::g_shop;

// Each test starts with the stored settings and prints forgotten and the scripted shop reset, then
// builds its own window. That order matters because the window reads the settings and the shop's
// state while it starts, so anything a test wants in force at start-up must be set before the
// window is made.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_test::forget_settings_and_prints();
        g_shop->reset();
    }

    // The timers are stopped before the event loop runs, so no timed poll can add a request or a
    // print. Tests then call board_poll().poll() or auto_print().poll() by hand and settle, which
    // is what lets them compare request counts exactly.
    std::unique_ptr<MainWindow> make_window() {
        auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        window_test::stop_poll_timers(*w);
        settle(*w);  // the shop's state at start
        return w;
    }

    // An unknown id gives a null pointer, which tests use to say that a card is not there. The
    // column key must exist, though: value() gives a null column for an unknown key and it is
    // dereferenced here.
    static OrderCard* card(MainWindow& w, const QString& column, qint64 id) {
        return w.frame().columns.value(column)->cards.value(id);
    }
    // Counts from the shop's request log, so a test that expects 0 or 1 calls clear_requests()
    // just before the action it measures.
    static std::size_t list_polls() { return g_shop->requests_to("/api/orders/list").size(); }
};

// ------------------------------------------------------------ frame

TEST_F(WindowTest, FrameLayoutAndInitialState) {
    auto w = make_window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Korvana — Reruzu ru Rizerar"));
    EXPECT_EQ(w->minimumSize(), QSize(1200, 750));
    EXPECT_EQ(w->size(), QSize(1400, 850));
    EXPECT_EQ(w->frame().status_label->text(), QStringLiteral("● Conectado — Aguardando pedidos..."));
    EXPECT_EQ(w->frame().printer_btn->text(), QStringLiteral("🖨 Impressora"));
    EXPECT_EQ(w->frame().search_input->placeholderText(), QStringLiteral("Buscar por código ou nome do cliente..."));
    ASSERT_EQ(w->frame().columns.size(), 4);
    for (const auto& def : constants::COLUMN_DEFS()) {
        // ASSERT and not EXPECT: a missing key would make value() return a null column, and the
        // next line reads its badge.
        ASSERT_TRUE(w->frame().columns.contains(def.key));
        EXPECT_EQ(w->frame().columns.value(def.key)->badge->text(), QStringLiteral("0"));
    }
    EXPECT_FALSE(w->shift().printer.is_configured());
    // Placeholder store data held until an accepted-orders answer brings a store; the printing
    // tests check both that it is replaced and when it must stay.
    EXPECT_EQ(w->shift()._cached_store_data, (Json{{"name", "Loja"}, {"phone", ""}, {"address", ""}}));
    EXPECT_TRUE(w->shift().orders.empty());
    EXPECT_TRUE(w->shift()._printed_order_ids.isEmpty());
    // interval() gives the configured period of a stopped timer too, so it can be checked after
    // make_window().
    EXPECT_EQ(w->auto_print().timer()->interval(), 5000);
}

// The setting is seeded as the text "1", which reads as true but differs from what the window
// itself writes. Comparing the whole file byte by byte then shows a needless rewrite at
// construction, even one that would store the same meaning.
TEST_F(WindowTest, AutoAcceptIsRememberedAndOnlyWrittenOnChange) {
    const QString path = constants::open_settings()->fileName();
    {
        auto s = constants::open_settings();
        s->setValue(constants::KEY_AUTO_ACCEPT, QStringLiteral("1"));  // a form the window never writes
        // Flushes the seed to disk; without it the plain QFile read below could miss the value
        // that is still held in memory.
        s->sync();
    }
    QFile before_file(path);
    ASSERT_TRUE(before_file.open(QIODevice::ReadOnly));
    const QByteArray before = before_file.readAll();
    before_file.close();
    {
        auto w = make_window();
        // Both the visible box and the shift's own flag must follow the stored value, as the flag
        // is separate state and not read from the widget here.
        EXPECT_TRUE(w->frame().auto_accept_checkbox->isChecked());
        EXPECT_TRUE(w->shift().auto_accept_enabled);
        QFile after_file(path);
        ASSERT_TRUE(after_file.open(QIODevice::ReadOnly));
        EXPECT_EQ(after_file.readAll(), before);  // building the window wrote nothing

        w->frame().auto_accept_checkbox->setChecked(false);
        EXPECT_FALSE(w->shift().auto_accept_enabled);
        // Written and flushed at once: another reader sees it now.
        EXPECT_EQ(constants::open_settings()->value(constants::KEY_AUTO_ACCEPT).toBool(), false);
    }
    // The first window was destroyed at the end of the block above, so the unticked box can only
    // have come through the settings file.
    auto restarted = make_window();
    EXPECT_FALSE(restarted->frame().auto_accept_checkbox->isChecked());
}

// Goes from closed to a refused toggle to an accepted one. The button must follow the service's
// answer and not the click, so text, style and flag change in the last step only.
TEST_F(WindowTest, ShopClosedAtStartAndToggle) {
    g_shop->set_store_page("<script>const cfg = { isOpen: false };</script>");
    auto w = make_window();
    EXPECT_FALSE(w->shift().is_store_open);
    EXPECT_EQ(w->frame().toggle_button->text(), QStringLiteral("● Loja Fechada"));
    EXPECT_TRUE(w->frame().toggle_button->styleSheet().contains("#7f1d1d"));
    EXPECT_TRUE(w->frame().toggle_button->styleSheet().contains("#fca5a5"));

    // A refused toggle changes nothing, and says so.
    g_shop->set_toggle_answer(Json{{"success", false}});
    // Kept as a whole string so that the refused toggle is shown to leave the colours untouched,
    // not merely the label.
    const QString closed_style = w->frame().toggle_button->styleSheet();
    {
        // Created before the click so that it is already in place when the box opens, and limited
        // to this block so that the accepted toggle below runs without it.
        ModalWatcher modals;
        w->frame().toggle_button->click();
        settle(*w);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].text, QStringLiteral("Não foi possível mudar o estado da loja."));
    }
    EXPECT_EQ(w->frame().toggle_button->text(), QStringLiteral("● Loja Fechada"));
    EXPECT_EQ(w->frame().toggle_button->styleSheet(), closed_style);

    g_shop->set_toggle_answer(Json{{"success", true}});
    // Drops the refused attempt from the log, so that the single POST counted below belongs to the
    // accepted click.
    g_shop->clear_requests();
    w->frame().toggle_button->click();
    settle(*w);
    EXPECT_TRUE(w->shift().is_store_open);
    EXPECT_EQ(w->frame().toggle_button->text(), QStringLiteral("● Loja Aberta"));
    EXPECT_TRUE(w->frame().toggle_button->styleSheet().contains("#064e3b"));
    const auto posts = g_shop->requests_to("/tenant/store/toggle");
    ASSERT_EQ(posts.size(), 1u);
    // The body carries the state wanted, not the current one: the shop was closed, so the click
    // sends open = true.
    EXPECT_EQ(Json::parse(posts[0].body).at("open"), true);
}

TEST_F(WindowTest, UnreadableShopStateKeepsTheButtonOpen) {
    // No marker on the page and an order list that cannot be read: failure.
    g_shop->set_store_page("<html>sem marcador</html>");
    g_shop->set_orders_answer(Json{{"error", "Não autenticado"}});
    auto w = make_window();
    // With neither the page nor the order list giving a state, the window stays on open, both in
    // its flag and on the button.
    EXPECT_TRUE(w->shift().is_store_open);
    EXPECT_EQ(w->frame().toggle_button->text(), QStringLiteral("● Loja Aberta"));
}

// ------------------------------------------------------------ actions

TEST_F(WindowTest, AcceptReadyCompleteRefreshTheBoardAtOnce) {
    // A single order is taken through the board from pending until it leaves it. The service's
    // list is what moves the card: each step scripts the next status, clicks, and expects the
    // refresh that follows the action to show the card in its new column.
    g_shop->set_orders(Json::array({order_record(1, "pending", "pix")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    ASSERT_NE(card(*w, "pending", 1), nullptr);

    // One click on the way through the board. The status sent and the column shown are different
    // names: "accepted" is displayed in the column "kitchen", so next_status and column_after are
    // listed apart.
    struct Step {
        QString column_before;
        QString button;
        std::string next_status;
        QString column_after;  // empty: off the board
    };
    const Step steps[] = {
        {"pending", "Aceitar", "accepted", "kitchen"},
        {"kitchen", "Pronto", "ready", "ready"},
        {"ready", "Despachar", "delivery", "delivery"},
        {"delivery", "Concluir", "completed", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button.toStdString());
        // Looked up afresh at each step, because the refresh of the step before has moved the
        // order to another column.
        auto* c = card(*w, step.column_before, 1);
        ASSERT_NE(c, nullptr);
        g_shop->clear_requests();
        // Set before the click, as the refresh runs right after the action is answered; set later,
        // the refresh would still read the old status and leave the card where it was.
        g_shop->set_orders(Json::array({order_record(1, step.next_status, "pix")}));
        if (step.button == "Despachar") {
            // The dispatch dialog decides; rejected, nothing is refreshed.
            ModalWatcher modals;
            card_button(c, step.button)->click();
            settle(*w);
            ASSERT_FALSE(modals.seen.empty());
            EXPECT_EQ(modals.seen[0].class_name, QStringLiteral("DispatchDialog"));
            EXPECT_EQ(list_polls(), 0u);
            // The dialog was not confirmed, so no action asked for a refresh. This poll by hand
            // picks up the "delivery" status scripted above and lets the next step find its card.
            w->board_poll().poll();
            settle(*w);
        } else {
            CardButton* b = card_button(c, step.button);
            ASSERT_NE(b, nullptr);
            b->click();
            settle(*w);
            const auto posts = g_shop->requests_to("/tenant/orders/update-api");
            // One click must send one update and cause one list request: a second update would
            // repeat the action at the service, and zero list requests would leave the board stale
            // until the next timed poll.
            ASSERT_EQ(posts.size(), 1u);
            EXPECT_EQ(posts[0].form.at("order_id"), "1");
            EXPECT_EQ(posts[0].form.at("status"), step.next_status);
            EXPECT_EQ(posts[0].form.at("csrf_token"), "tok-board");
            EXPECT_EQ(list_polls(), 1u);
        }
        if (step.column_after.isEmpty()) {
            // as_const keeps the range loop from detaching the Qt container, which would copy it
            // just to read it.
            for (auto* column : std::as_const(w->frame().columns)) EXPECT_TRUE(column->cards.isEmpty());
            EXPECT_TRUE(w->shift().orders.contains(1));  // completed: in the map, on no column
        } else {
            EXPECT_NE(card(*w, step.column_after, 1), nullptr);
        }
        // Widgets released with deleteLater() are destroyed now. Otherwise cards taken off the
        // board could live on into the next step, since deferred deletes wait for a suitable event
        // loop pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WindowTest, RefusedActionsShowTheServiceErrorOrTheDefault) {
    // Gives each of three columns a card to act on: order 1 in pending, order 3 in kitchen and
    // order 2 in ready. All of them must still be there after every refusal, as the cases below
    // use orders 1 and 2 twice.
    g_shop->set_orders(Json::array({order_record(1, "pending", "pix"), order_record(3, "accepted", "pix"),
                                    [] {
                                        Json r = order_record(2, "ready", "pix");
                                        // Pickup orders go from ready straight to "Concluir"; the
                                        // order in the previous test offered "Despachar" in that
                                        // column.
                                        r["delivery_method"] = "pickup";
                                        return r;
                                    }()}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);

    // The box has two texts: headline is compared with its main text, and text with the
    // informative line under it.
    struct Case {
        QString column;
        qint64 id;
        QString button;
        Json answer;
        QString text;
        QString headline;
    };
    // The service's own error is shown when it sends one, and otherwise a default that depends on
    // the action. The last row has no "success" key at all and must be treated as a refusal, like
    // an explicit false.
    const Case cases[] = {
        {"pending", 1, "Aceitar", Json{{"success", false}, {"error", "Pedido já foi aceito"}},
         "Pedido já foi aceito", "Não foi possível aceitar o pedido #1."},
        {"pending", 1, "Aceitar", Json{{"success", false}}, "Falha ao aceitar pedido.",
         "Não foi possível aceitar o pedido #1."},
        {"kitchen", 3, "Pronto", Json{{"success", false}}, "Falha ao atualizar.",
         "Não foi possível marcar o pedido #3 como pronto."},
        {"ready", 2, "Concluir", Json{{"success", false}}, "Falha ao concluir.",
         "Não foi possível concluir o pedido #2."},
        {"ready", 2, "Concluir", Json{{"message", "sem success"}}, "Falha ao concluir.",
         "Não foi possível concluir o pedido #2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // One answer is queued per case, so each row's click meets its own reply from the update
        // address.
        g_shop->queue_update_answer(c.answer);
        g_shop->clear_requests();
        auto* target = card(*w, c.column, c.id);
        ASSERT_NE(target, nullptr);
        ModalWatcher modals;
        card_button(target, c.button)->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].title, QStringLiteral("Erro"));
        EXPECT_EQ(modals.seen[0].text, c.headline);
        EXPECT_EQ(modals.seen[0].informative, c.text);
        EXPECT_EQ(list_polls(), 0u);                   // not refreshed
        // Compares the pointer with the one taken before the click, so the same widget must still
        // be in place and not a rebuilt card with the same id.
        EXPECT_EQ(card(*w, c.column, c.id), target);  // the card stays
    }
}

// The list request must wait until the operator has closed the message. The callback below reads
// the number of list requests while the box is still open, and the same count is read again
// afterwards: 0, then 1.
TEST_F(WindowTest, VerifiedPaymentRefreshesOnlyAfterTheBoxCloses) {
    Json online = order_record(5, "pending", "online_payment");
    g_shop->set_orders(Json::array({online}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    auto* c = card(*w, "pending", 5);
    ASSERT_NE(c, nullptr);

    g_shop->clear_requests();
    // 99 is a value the real count does not reach here, so the comparison with 0 fails if the
    // callback never ran.
    std::size_t polls_while_open = 99;
    {
        ModalWatcher modals([&](QWidget*) {
            polls_while_open = list_polls();
            return false;
        });
        card_button(c, "Verificar")->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].title, QStringLiteral("Pagamento"));
        EXPECT_EQ(modals.seen[0].text, QStringLiteral("Pagamento verificado!"));
    }
    EXPECT_EQ(polls_while_open, 0u);
    EXPECT_EQ(list_polls(), 1u);
    EXPECT_EQ(g_shop->requests_to("/api/orders/verify-payment/5").size(), 1u);

    // A message sent with a success takes the place of the default text checked above.
    g_shop->set_verify_answer(Json{{"success", true}, {"message", "Pagamento confirmado pelo Mercado Pago"}});
    {
        ModalWatcher modals;
        // The card is fetched again because the refresh after the first verification may have
        // replaced it, which would leave c dangling.
        card(*w, "pending", 5)->status_btn->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].text, QStringLiteral("Pagamento confirmado pelo Mercado Pago"));
    }

    g_shop->set_verify_answer(Json{{"success", false}});
    // Empties the log so that the final check covers the failed verification alone: a failure must
    // not refresh the board.
    g_shop->clear_requests();
    {
        ModalWatcher modals;
        card(*w, "pending", 5)->status_btn->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].title, QStringLiteral("Erro"));
        EXPECT_EQ(modals.seen[0].text, QStringLiteral("Não foi possível verificar o pagamento do pedido #5."));
        EXPECT_EQ(modals.seen[0].informative, QStringLiteral("Falha ao verificar pagamento."));
    }
    EXPECT_EQ(list_polls(), 0u);
}

TEST_F(WindowTest, DialogsOpenModallyAndRejectedOnesChangeNothing) {
    // Order 8 has no lines, so its details button must lead to an error box, where order 7 opens
    // the real dialog.
    Json no_items = order_record(8, "pending", "pix");
    no_items["items"] = Json::array();
    g_shop->set_orders(Json::array({order_record(7, "pending", "pix"), no_items}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    // Removes the board poll above from the log; the checks at the end then cover just the three
    // clicks.
    g_shop->clear_requests();

    {
        ModalWatcher modals;
        card_button(card(*w, "pending", 7), "✕")->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].class_name, QStringLiteral("CancelDialog"));
    }
    {
        ModalWatcher modals;
        card_button(card(*w, "pending", 7), "Detalhes")->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].class_name, QStringLiteral("OrderDetailDialog"));
    }
    {
        ModalWatcher modals;
        card_button(card(*w, "pending", 8), "Detalhes")->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].title, QStringLiteral("Erro"));
        EXPECT_EQ(modals.seen[0].text, QStringLiteral("Itens do pedido não carregados. Aguarde o próximo polling."));
    }

    // Covers all three clicks together: closing a dialog without confirming sends no update and no
    // list request.
    EXPECT_EQ(list_polls(), 0u);
    EXPECT_TRUE(g_shop->requests_to("/tenant/orders/update-api").empty());
}

// ------------------------------------------------------------ printing

// Records the addresses handed to the desktop's browser.
class BrowserSpy : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls the handler by its name as text through the meta-object system, so
    // this has to stay a slot named open taking a QUrl, and the class needs Q_OBJECT and the moc
    // include at the end.
    void open(const QUrl& url) { urls.push_back(url); }
};

// A record as the accepted-orders answer carries it, complete enough to be laid out: two pastéis
// for 20.0, no fee, total 20.0. Tests that need a failing order spoil one field of it. The receipt
// shows the id padded to six digits, so 301 becomes "PEDIDO #000301".
Json payload(int id, const std::string& name = "Cliente") {
    return Json{
        {"id", id},
        {"customer_name", name},
        {"customer_phone", ""},
        {"delivery_method", "pickup"},
        {"payment_method", "money"},
        {"payment_formatted", "Dinheiro"},
        {"payment_status", "pending"},
        {"subtotal", 20.0},
        {"delivery_fee", 0},
        {"total", 20.0},
        {"created_at", "2026-01-01 12:00:00"},
        {"items", Json::array({Json{{"quantity", 2}, {"product_name", "Pastel"}, {"total_price", 20.0}}})},
    };
}

// Global because a Qt message handler is a plain function pointer and cannot carry a fixture or a
// capture.
QStringList g_window_log;
// Stores the bare message without category or prefix, so the tests can look for a whole line with
// contains() on the list, which matches complete entries.
void collect_window_log(QtMsgType, const QMessageLogContext&, const QString& m) { g_window_log << m; }

class PrintTest : public WindowTest {
protected:
    // A window made with the main window's info lines caught in g_window_log.
    std::unique_ptr<MainWindow> make_window_catching_log() {
        // Empties what an earlier window logged; otherwise a line from the previous pass of a loop
        // could satisfy the present one.
        g_window_log.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("korvana.ui.main_window.info=true"));
        // The handler is in place during construction alone, as the saved printer is loaded there.
        // It is put back before any check runs, so later messages go their usual way.
        const QtMessageHandler previous = qInstallMessageHandler(collect_window_log);
        auto w = make_window();
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        return w;
    }
    // Runs once for the suite, so one scheduler and the queue "cozinha" serve all its tests. A
    // failure is kept as text and not reported here; SetUp() turns it into a skip for each test.
    static void SetUpTestSuite() {
        cups = new CupsFixture();
        if (!cups->start()) {
            start_error = cups->last_error();
            return;
        }
        capture = cups->add_queue(QStringLiteral("cozinha"));
        if (capture.isEmpty()) start_error = cups->last_error();
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
    }
    // The base part comes first so settings and shop are reset for skipped tests too. GTEST_SKIP
    // returns from here, so the queue is not touched when the scheduler did not start.
    void SetUp() override {
        WindowTest::SetUp();
        if (!start_error.isEmpty()) GTEST_SKIP() << "CUPS: " << start_error.toStdString();
        // The queue outlives the test, and a test may leave it disabled, as the reprint test does;
        // without this the next one would find a queue that refuses its jobs.
        cups->enable_queue(QStringLiteral("cozinha"));
        jobs_before = cups->job_count(QStringLiteral("cozinha"));
    }
    // Text of the jobs printed since the test began.
    QString new_jobs_text(int count) {
        // Counts are totals for the shared queue: with 5 jobs at the mark and count 2, this waits
        // for job 7, then cuts off the bytes captured before the mark. mark_start() must have run
        // before printing, otherwise the offset is first measured after the wait and the new text
        // is cut away too.
        const QByteArray all = cups->wait_for_jobs(QStringLiteral("cozinha"), jobs_before + count);
        // Latin-1 turns every byte into one character, so printer control bytes cannot upset the
        // search for readable text.
        return QString::fromLatin1(all.mid(bytes_before_offset()));
    }
    // Measures the capture once and then keeps the value, so that later calls within a test still
    // return the size at the mark although the capture has grown.
    qsizetype bytes_before_offset() {
        if (!offset_known) {
            offset = cups->captured(QStringLiteral("cozinha")).size();
            offset_known = true;
        }
        return offset;
    }
    // Clearing offset_known first is what forces a new measurement. Byte offset and job count are
    // taken together, as new_jobs_text() uses both and they must describe the same moment.
    void mark_start() {
        offset_known = false;
        bytes_before_offset();
        jobs_before = cups->job_count(QStringLiteral("cozinha"));
    }
    // Reads the count as it is now, without waiting. A test for "nothing more was printed"
    // therefore waits a little first.
    int jobs() const { return cups->job_count(QStringLiteral("cozinha")) - jobs_before; }
    // Paths of the mark-printed requests as the shop logged them, so tests can compare both which
    // orders were confirmed and in what order.
    static std::vector<std::string> confirmations() {
        std::vector<std::string> out;
        for (const auto& r : g_shop->requests_starting("/api/kitchen/mark-printed/")) out.push_back(r.path);
        return out;
    }
    // The printer is chosen in the window after start-up, with nothing written to the settings by
    // the test, and the mark is taken last so that only jobs of the test's own polls and clicks
    // count.
    std::unique_ptr<MainWindow> make_printing_window() {
        auto w = make_window();
        w->shift().printer.select_printer(QStringLiteral("cozinha"));
        mark_start();
        return w;
    }

    // Static members are shared by the suite, while the three below start anew for each test
    // because googletest makes a new fixture object every time.
    static inline CupsFixture* cups = nullptr;
    static inline QString capture;
    static inline QString start_error;
    int jobs_before = 0;
    qsizetype offset = 0;
    bool offset_known = false;
};

TEST_F(PrintTest, WithoutAPrinterThePollAsksNothing) {
    auto w = make_window();
    g_shop->set_accepted_answer(Json{{"success", true}, {"orders", Json::array({payload(1)})}});
    // The shop has an order ready to print, so an empty request log shows that the poll stopped
    // before asking, not that there was nothing to fetch. The second poll shows that the first did
    // not change this.
    w->auto_print().poll();
    settle(*w);
    w->auto_print().poll();
    settle(*w);
    EXPECT_TRUE(g_shop->requests_to("/api/kitchen/accepted-orders").empty());
    EXPECT_TRUE(w->shift()._printed_order_ids.isEmpty());
}

TEST_F(PrintTest, SavedPrinterIsLoadedAndUsedByTheFirstPollAfterFiveSeconds) {
    {
        auto s = constants::open_settings();
        s->setValue(constants::KEY_PRINTER_NAME, QStringLiteral("cozinha"));
        s->setValue(constants::KEY_PAPER_WIDTH, QStringLiteral("58mm"));
        s->sync();
    }
    g_shop->set_accepted_answer(Json{{"success", true},
                                     {"orders", Json::array({payload(301)})},
                                     {"store", Json{{"name", "Pastelaria Boa"}}}});
    // Taken before the window exists, since this test prints through the running timer and not
    // through a call of its own.
    mark_start();
    // Built without make_window(), which stops the poll timers. Only the two board timers are
    // stopped here, so automatic printing starts by itself as in real use.
    auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
    w->board_poll().timer()->stop();
    w->board_poll().first_timer()->stop();
    EXPECT_EQ(w->shift().printer.printer_name(), QStringLiteral("cozinha"));
    // 58mm paper gives lines of 32 characters, so this shows that the stored width was applied
    // along with the printer name.
    EXPECT_EQ(w->shift().printer.chars_per_line(), 32);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(4000);
    EXPECT_TRUE(g_shop->requests_to("/api/kitchen/accepted-orders").empty());  // no immediate run
    ASSERT_TRUE(QTest::qWaitFor([] { return !confirmations().empty(); }, 8000));
    // The bound is below 5000 because the clock starts after the window and its timer, and Qt's
    // default coarse timers may fire slightly early.
    EXPECT_GE(clock.elapsed(), 4500);
    const QString text = new_jobs_text(1);
    EXPECT_TRUE(text.contains("Pastelaria Boa"));
    EXPECT_TRUE(text.contains("PEDIDO #000301"));
    EXPECT_EQ(confirmations(), (std::vector<std::string>{"/api/kitchen/mark-printed/301"}));
}

// The code page is loaded with the printer and named in the log line; an
// unknown stored value prints in ASCII, as does no value at all.
TEST_F(PrintTest, SavedCodePageIsLoadedWithThePrinterAndUsed) {
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("cp860"), QStringLiteral("Configuração de impressora carregada: cozinha (58mm, cp860)")},
        {QStringLiteral("latin1"), QStringLiteral("Configuração de impressora carregada: cozinha (58mm)")},
        {std::nullopt, QStringLiteral("Configuração de impressora carregada: cozinha (58mm)")},
    };
    for (const auto& [stored, line] : cases) {
        {
            // Settings last from one pass of the loop to the next, so each pass sets the printer
            // and width and either sets or removes the code page.
            auto s = constants::open_settings();
            s->setValue(constants::KEY_PRINTER_NAME, QStringLiteral("cozinha"));
            s->setValue(constants::KEY_PAPER_WIDTH, QStringLiteral("58mm"));
            if (stored)
                s->setValue(constants::KEY_CODE_PAGE, *stored);
            else
                s->remove(constants::KEY_CODE_PAGE);
            s->sync();
        }
        auto w = make_window_catching_log();
        EXPECT_TRUE(g_window_log.contains(line)) << g_window_log.join('\n').toStdString();
        // An empty optional is unequal to any text, so the row without a stored value falls to
        // "ascii" together with the unknown "latin1".
        EXPECT_EQ(w->shift().printer.code_page(), stored == QStringLiteral("cp860") ? "cp860" : "ascii");

        // The first receipt of the run goes out in that page.
        mark_start();
        ASSERT_TRUE(w->shift().printer.print_order(payload(401), Json{{"name", "Padaria São Jorge"}}));
        // Waits for the job first and then cuts at the offset mark_start() fixed above, so the
        // first byte compared is the first byte of this receipt.
        const QByteArray job = cups->wait_for_jobs(QStringLiteral("cozinha"), jobs_before + 1).mid(bytes_before_offset());
        // With cp860 the receipt opens with a five-byte prefix and "ã" is the single byte 0x84; in
        // ASCII there is no prefix and "ã" becomes "a". The seven blanks centre the 17-character
        // name in 32 columns: (32 - 17) / 2, rounded down.
        if (stored == QStringLiteral("cp860"))
            EXPECT_TRUE(job.startsWith(QByteArray("\x1b\x40\x1b\x74\x03", 5) + "       Padaria S\x84o Jorge"))
                << job.left(32).toStdString();
        else
            EXPECT_TRUE(job.startsWith("       Padaria Sao Jorge")) << job.left(32).toStdString();
    }
}

// The start-up line names the width the printer was given, not a stored
// value it could not take.
TEST_F(PrintTest, LoadedPrinterLogLineShowsTheWidthInForce) {
    // Pairs of stored and applied width: an empty or unknown value such as "A4" falls back to
    // 80mm, and that is what the log line has to say.
    const std::pair<QString, QString> cases[] = {
        {"58mm", "58mm"}, {"80mm", "80mm"}, {"", "80mm"}, {"A4", "80mm"}};
    for (const auto& [stored, applied] : cases) {
        SCOPED_TRACE(stored.toStdString());
        {
            auto s = constants::open_settings();
            s->setValue(constants::KEY_PRINTER_NAME, QStringLiteral("cozinha"));
            s->setValue(constants::KEY_PAPER_WIDTH, stored);
            // Without a stored code page the brackets in the log line hold the width alone, which
            // is the form compared below.
            s->remove(constants::KEY_CODE_PAGE);
            s->sync();
        }
        auto w = make_window_catching_log();
        EXPECT_EQ(w->shift().printer.paper_width(), applied);
        EXPECT_TRUE(g_window_log.contains(QStringLiteral("Configuração de impressora carregada: cozinha (%1)").arg(applied)))
            << g_window_log.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PrintTest, PrintsInServiceOrderConfirmsOnceAndNeverTwice) {
    auto w = make_printing_window();
    // 102 is sent before 101, so printing sorted by id would be noticed: receipts and
    // confirmations must both follow the order of the answer.
    g_shop->set_accepted_answer(Json{{"success", true},
                                     {"orders", Json::array({payload(102), payload(101)})},
                                     {"store", Json{{"name", "Pastelaria Boa"}, {"phone", "1130000000"}}}});
    w->auto_print().poll();
    settle(*w);
    const QString text = new_jobs_text(2);
    ASSERT_TRUE(text.contains("PEDIDO #000102") && text.contains("PEDIDO #000101")) << text.toStdString();
    EXPECT_LT(text.indexOf("PEDIDO #000102"), text.indexOf("PEDIDO #000101"));
    EXPECT_EQ(confirmations(), (std::vector<std::string>{"/api/kitchen/mark-printed/102",
                                                         "/api/kitchen/mark-printed/101"}));
    EXPECT_EQ(w->shift()._printed_order_ids, (QSet<qint64>{101, 102}));
    // The store sent with the orders replaces the placeholder, which is how a later reprint by
    // hand gets its header.
    EXPECT_EQ(w->shift()._cached_store_data.at("name"), "Pastelaria Boa");

    // The shop still offers both orders, so only the window's record of printed ids keeps them
    // from being printed and confirmed again.
    w->auto_print().poll();
    settle(*w);
    // An unwanted third job would arrive a moment later; the wait gives it time to show in jobs(),
    // which does not wait itself.
    QTest::qWait(300);
    EXPECT_EQ(jobs(), 2);
    EXPECT_EQ(confirmations().size(), 2u);
}

// An id is recorded and confirmed after its job has been accepted, not before. While the queue
// refuses, both stay empty, so each poll tries the order again; marking it early would lose the
// receipt for good.
TEST_F(PrintTest, RefusingQueueLeavesOrderUnconfirmedUntilAPollThatWorks) {
    auto w = make_printing_window();
    g_shop->set_accepted_answer(Json{{"success", true}, {"orders", Json::array({payload(401)})}});
    ASSERT_TRUE(cups->disable_queue(QStringLiteral("cozinha")));
    w->auto_print().poll();
    settle(*w);
    w->auto_print().poll();
    settle(*w);
    EXPECT_TRUE(confirmations().empty());
    EXPECT_TRUE(w->shift()._printed_order_ids.isEmpty());

    ASSERT_TRUE(cups->enable_queue(QStringLiteral("cozinha")));
    w->auto_print().poll();
    settle(*w);
    EXPECT_TRUE(new_jobs_text(1).contains("PEDIDO #000401"));
    EXPECT_EQ(confirmations(), (std::vector<std::string>{"/api/kitchen/mark-printed/401"}));
}

TEST_F(PrintTest, AnOrderThatCannotBeLaidOutDoesNotHoldBackTheOthers) {
    auto w = make_printing_window();
    Json unreadable = payload(502);
    // A total that cannot be read as an amount makes this one receipt fail. It sits between two
    // good orders, so the test shows that neither the one before nor the one after is affected.
    unreadable["total"] = "R$ abc";
    g_shop->set_accepted_answer(Json{{"success", true},
                                     {"orders", Json::array({payload(501), unreadable, payload(503)})}});
    w->auto_print().poll();
    settle(*w);
    const QString text = new_jobs_text(2);
    EXPECT_TRUE(text.contains("PEDIDO #000501"));
    EXPECT_TRUE(text.contains("PEDIDO #000503"));
    EXPECT_FALSE(text.contains("PEDIDO #000502"));
    EXPECT_EQ(confirmations(), (std::vector<std::string>{"/api/kitchen/mark-printed/501",
                                                         "/api/kitchen/mark-printed/503"}));
    // 502 is left out of the set, which is what makes the next poll try it again.
    EXPECT_EQ(w->shift()._printed_order_ids, (QSet<qint64>{501, 503}));

    // Tried again at the next poll, still alone.
    w->auto_print().poll();
    settle(*w);
    QTest::qWait(300);
    // Still 2 after the second poll: 501 and 503 are skipped as printed, and 502 fails once more
    // without a job or a confirmation.
    EXPECT_EQ(jobs(), 2);
    EXPECT_EQ(confirmations().size(), 2u);
}

TEST_F(PrintTest, MissingStorePrintsTheDefaultHeaderAndKeepsTheCache) {
    auto w = make_printing_window();
    g_shop->set_accepted_answer(Json{{"success", true}, {"orders", Json::array({payload(601)})}});
    w->auto_print().poll();
    settle(*w);
    // An answer without a store prints the receipt's own default header, not the cached name
    // "Loja", and the cache keeps what it had.
    EXPECT_TRUE(new_jobs_text(1).contains("ESTABELECIMENTO"));
    EXPECT_EQ(w->shift()._cached_store_data.at("name"), "Loja");

    // A failed answer prints nothing and changes nothing.
    g_shop->set_accepted_answer(Json{{"success", false}, {"error", "x"}, {"store", Json{{"name", "Outra"}}}});
    w->auto_print().poll();
    settle(*w);
    // The failed answer did carry a store, "Outra"; it must be ignored along with the rest of the
    // answer.
    EXPECT_EQ(w->shift()._cached_store_data.at("name"), "Loja");
}

// Covers the print icon on a card with a printer chosen: a receipt that goes out, one that cannot
// be laid out and one the queue refuses. Each outcome has its own box, so the operator can tell a
// bad order from a printer fault.
TEST_F(PrintTest, ReprintBoxesAndTheCachedStore) {
    Json record = order_record(77, "accepted", "money", "Joana");
    record["payment_formatted"] = "Dinheiro";
    Json bad = order_record(78, "accepted", "money");
    // Only the price of one addon is unreadable, which is enough to make the whole receipt fail.
    bad["items"][0]["addons"] = Json::array({Json{{"name", "Bacon"}, {"price", "R$ dois"}}});
    g_shop->set_orders(Json::array({record, bad}));
    auto w = make_printing_window();
    // Set directly in place of an automatic print answer; the reprint has to take its header from
    // this cache, as the board's order records are not its source.
    w->shift()._cached_store_data = Json{{"name", "Pastelaria Boa"}, {"phone", ""}, {"address", ""}};
    w->board_poll().poll();
    settle(*w);
    g_shop->clear_requests();

    {
        ModalWatcher modals;
        card_button(card(*w, "kitchen", 77), "🖨")->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].title, QStringLiteral("Impressão"));
        EXPECT_EQ(modals.seen[0].text, QStringLiteral("Pedido #77 enviado para a impressora!"));
    }
    const QString text = new_jobs_text(1);
    EXPECT_TRUE(text.contains("Pastelaria Boa"));
    EXPECT_TRUE(text.contains("PEDIDO #000077"));
    // No accepted_at: created_at, written as the automatic receipt's line.
    EXPECT_TRUE(text.contains("01/01/2026 12:00"));
    EXPECT_FALSE(text.contains("2026-01-01 12:00:00"));
    // A reprint by hand neither confirms the order at the service nor records its id, so it has no
    // effect on what the automatic poll will print.
    EXPECT_TRUE(confirmations().empty());
    EXPECT_TRUE(w->shift()._printed_order_ids.isEmpty());

    {
        ModalWatcher modals;
        card(*w, "kitchen", 78)->print_btn->click();
        settle(*w);
        ASSERT_FALSE(modals.seen.empty());
        EXPECT_EQ(modals.seen[0].title, QStringLiteral("Erro"));
        EXPECT_TRUE(modals.seen[0].text.startsWith(QStringLiteral("Não foi possível montar o recibo do pedido #78")))
            << modals.seen[0].text.toStdString();
    }

    // The queue is left disabled at the end of this test; SetUp() enables it again for the next
    // one.
    ASSERT_TRUE(cups->disable_queue(QStringLiteral("cozinha")));
    ModalWatcher modals;
    card(*w, "kitchen", 77)->print_btn->click();
    settle(*w);
    ASSERT_FALSE(modals.seen.empty());
    EXPECT_EQ(modals.seen[0].title, QStringLiteral("Erro"));
    EXPECT_EQ(modals.seen[0].text, QStringLiteral("Falha ao enviar para a impressora. Verifique se está ligada."));
}

TEST_F(PrintTest, PrintIconOpensThePrintPageWithoutPrinterOrLines) {
    BrowserSpy spy;
    // Both schemes go to the spy, so the page's address is recorded and no browser is started,
    // whichever scheme the shop's base address has.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &spy, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &spy, "open");

    Json no_items = order_record(91, "accepted", "pix");
    no_items["items"] = Json::array();
    g_shop->set_orders(Json::array({order_record(90, "accepted", "pix"), no_items}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    // make_window() takes no mark, so it is taken here to have jobs() count from before the two
    // clicks.
    mark_start();

    card_button(card(*w, "kitchen", 90), "🖨")->click();  // no printer chosen
    settle(*w);
    // Chosen between the clicks so that each click has one reason of its own for the page: first
    // no printer, then a printer but an order without lines.
    w->shift().printer.select_printer(QStringLiteral("cozinha"));
    card_button(card(*w, "kitchen", 91), "🖨")->click();  // printer, but no lines
    settle(*w);
    // The handlers are process-wide and point at a local object. They are removed before the first
    // ASSERT, which could leave the function early and let them outlive the spy.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    const QString base = QString::fromStdString(g_shop->base_url());
    ASSERT_EQ(spy.urls.size(), 2);
    EXPECT_EQ(spy.urls[0], QUrl(base + "/tenant/orders/print/90"));
    EXPECT_EQ(spy.urls[1], QUrl(base + "/tenant/orders/print/91"));
    // Gives a job sent by mistake time to reach the queue before the count is compared with 0.
    QTest::qWait(200);
    EXPECT_EQ(jobs(), 0);
}

TEST_F(PrintTest, PrinterButtonOpensTheSettingsDialogOnTheWindowsPrinter) {
    auto w = make_window();
    ModalWatcher modals;
    w->frame().printer_btn->click();
    settle(*w);
    ASSERT_FALSE(modals.seen.empty());
    EXPECT_EQ(modals.seen[0].class_name, QStringLiteral("PrinterDialog"));
}

} // namespace

#include "test_main_window.moc"
