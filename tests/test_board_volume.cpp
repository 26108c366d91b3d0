// A busy night against the sandbox shop: a board that shows every active
// order past the order list's limit, cards that follow what changed on the
// service, polls that change nothing and so build and paint nothing, and the
// automatic printing's ledger across a restart (with a private CUPS).

#include "support/card_buttons.h"
#include "support/cups_fixture.h"
#include "support/window_test.h"
#include "support/modal_watcher.h"
#include "support/settle.h"

#include "api/client.h"
#include "api/models.h"
#include "sandbox_server.h"
#include "services/print_ledger.h"
#include "ui/board/board_logic.h"
#include "ui/shift/board_pages.h"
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
#include "ui/common/window_fit.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSet>

#include <map>

namespace {

// Set once in main to a server on main's stack, before any test runs, and shared by the whole
// binary. Orders, injected faults and the request log therefore carry over from one test to the
// next unless they are reset.
sandbox::SandboxServer* g_server = nullptr;
// main hands this pair to the server and signed_in_client logs in with it, so both sides have to
// use these same constants.
const char* const EMAIL = "noite@korvana.local";
const char* const PASSWORD = "movimento-123";

// The login goes through the same server whose requests the tests count, so tests that inspect the
// log sign in first and clear it afterwards. A refused login is only recorded as a failure; the
// client is returned either way.
std::shared_ptr<ApiClient> signed_in_client() {
    auto client = std::make_shared<ApiClient>();
    const Json env = client->login(QString::fromLatin1(EMAIL), QString::fromLatin1(PASSWORD));
    EXPECT_TRUE(board::envelope_success(env)) << env.dump();
    return client;
}

// `per_status` active orders of every active status, oldest first, plus a
// few finished ones the board never shows.
std::map<std::string, std::vector<int>> fill_shop(int per_status) {
    // Starting from an empty shop makes the totals exact: fill_shop(60) leaves 5 x 60 = 300 active
    // orders and two finished ones.
    g_server->set_orders(Json::array());
    std::map<std::string, std::vector<int>> ids;
    for (int i = 0; i < per_status; ++i) {
        // The statuses take turns inside each round, so the orders of one status are spread over
        // the whole sequence and do not form one block.
        for (const char* status : {"pending", "accepted", "preparation", "ready", "delivery"}) {
            const Json o = g_server->add_order(Json{{"status", status},
                                                    {"payment_method", "money"},
                                                    {"payment_status", "pending"},
                                                    {"is_scheduled", false}});
            ids[status].push_back(o["id"].get<int>());
        }
    }
    // These two are left out of the returned map, so no test looks for them; they would show up as
    // a total that is too high, such as 301 where 300 is expected.
    for (const char* status : {"completed", "cancelled"}) g_server->add_order(Json{{"status", status}});
    return ids;
}

// Counts since the last clear_requests, by exact path. The query is kept apart in r.query, so all
// pages of one endpoint count under the same path. Requests that were answered with an error count
// too.
std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : g_server->requests())
        if (r.path == path) ++n;
    return n;
}

// Counts the widgets created anywhere, and the paint events that reach the
// board's columns and everything inside them.
class BoardWatch : public QObject {
public:
    // A filter on the application object sees the events of every object in the GUI thread,
    // whichever window it belongs to. Counting starts here, so work left over from earlier has to
    // be flushed before a BoardWatch is made.
    BoardWatch() { qApp->installEventFilter(this); }
    ~BoardWatch() override { qApp->removeEventFilter(this); }
    int widgets_created = 0;
    int board_paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The parent gets ChildAdded while the child may still be under construction, so only
        // isWidgetType() is asked and no cast to a concrete class is tried. A widget made without
        // a parent is counted when it gets one.
        if (event->type() == QEvent::ChildAdded) {
            auto* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType()) ++widgets_created;
        } else if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            // Climbs from the painted widget to its top-level window. A label in a card in a
            // column counts one for its own paint event, and the break stops the climb at the
            // column; a widget outside the columns runs out of parents and counts nothing.
            for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget())
                if (qobject_cast<KanbanColumn*>(w)) {
                    ++board_paints;
                    break;
                }
        }
        // Returning true would swallow the event, and the watch would then change the very
        // painting and building it measures.
        return false;
    }
};

// Handling one event can post another, for example a layout pass that leads to a repaint. Several
// rounds let such follow-ups run before a test looks at widgets or starts counting.
void flush_events() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

class VolumeTest : public ::testing::Test {
protected:
    // The server outlives each test, so a fault that an aborted test left unused would otherwise
    // hit the next one. The orders are not reset here: every test replaces them itself, through
    // fill_shop or set_orders, or has its fixture do so.
    void SetUp() override {
        window_test::forget_settings_and_prints();
        g_server->clear_faults();
        g_server->clear_requests();
    }
    std::unique_ptr<MainWindow> make_window() {
        auto w = std::make_unique<MainWindow>(signed_in_client());
        // From here on polls run when a test calls poll(). One started by a timer could add
        // requests, widgets or paints to the counts.
        window_test::stop_poll_timers(*w);
        settle(*w);  // the shop's state at start
        return w;
    }
};

} // namespace

// ------------------------------------------------------------ decisions

TEST(BoardPages, WhenTheListMayBeCutAndWhichPageFollows) {
    // Exactly 50 records at a limit of 50 look the same whether the list was cut or just ended
    // there, so a full list counts as possibly cut; 49 does not. Answers that are not an array are
    // not treated as cut.
    Json fifty = Json::array();
    for (int i = 0; i < 50; ++i) fifty.push_back(Json{{"id", i}});
    Json fortynine = fifty;
    fortynine.erase(fortynine.begin());
    EXPECT_TRUE(board::list_may_be_cut(fifty, 50));
    EXPECT_FALSE(board::list_may_be_cut(fortynine, 50));
    EXPECT_FALSE(board::list_may_be_cut(Json::object(), 50));
    EXPECT_FALSE(board::list_may_be_cut(nullptr, 50));

    const Json one = Json::array({Json{{"id", 1}}});
    // Each row pairs an answer and the number of the page just read with the decision. Another
    // page needs success, has_more, at least one order and a page number under 20: page 19 may go
    // on to 20, page 20 may not. The empty-page row keeps a service that goes on claiming more
    // from causing request after request.
    struct Case {
        const char* name;
        Json answer;
        int page;
        bool next;
    } cases[] = {
        {"more", {{"success", true}, {"orders", one}, {"has_more", true}}, 1, true},
        {"last page", {{"success", true}, {"orders", one}, {"has_more", false}}, 1, false},
        {"no has_more", {{"success", true}, {"orders", one}}, 1, false},
        {"page budget used up", {{"success", true}, {"orders", one}, {"has_more", true}}, 20, false},
        {"one below the budget", {{"success", true}, {"orders", one}, {"has_more", true}}, 19, true},
        {"more, but an empty page", {{"success", true}, {"orders", Json::array()}, {"has_more", true}}, 1, false},
        {"failed", {{"success", false}, {"orders", one}, {"has_more", true}}, 1, false},
        {"has_more as 1", {{"success", true}, {"orders", one}, {"has_more", 1}}, 2, true},
    };
    for (const auto& c : cases) EXPECT_EQ(board::wants_next_page(c.answer, c.page), c.next) << c.name;
}

// Ids are compared by value across JSON types, so the number 4 matches the text "4", and the
// record already in the list wins over the one from a page. Records without an id cannot be
// matched and are appended.
TEST(BoardPages, MergesByIdKeepingTheListsRecordsFirst) {
    Json list = Json::array({Json{{"id", 5}, {"from", "list"}}, Json{{"id", "4"}, {"from", "list"}}});
    board::merge_records(list, Json::array({
                                   Json{{"id", 5}, {"from", "page"}},    // already there
                                   Json{{"id", 4}, {"from", "page"}},    // "4" in the list
                                   Json{{"id", 3}, {"from", "page"}},
                                   Json{{"id", 3}, {"from", "page 2"}},  // twice in the pages
                                   Json{{"id", nullptr}, {"from", "page"}},
                               }));
    // Two records from the list plus the first 3 and the one with a null id make 4. This has to be
    // an ASSERT because the lines below index up to 3.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], (Json{{"id", 5}, {"from", "list"}}));
    EXPECT_EQ(list[1], (Json{{"id", "4"}, {"from", "list"}}));
    EXPECT_EQ(list[2], (Json{{"id", 3}, {"from", "page"}}));
    EXPECT_EQ(list[3]["id"], nullptr) << "no id to merge by: left to the order model";
}

// The answer decides whether a poll keeps a card object or replaces it. A wrong "same" leaves old
// text on the board; a wrong "different" rebuilds cards for nothing. A new field shown on the card
// needs a row here.
TEST(BoardLogic, ACardIsRebuiltWhenAnythingItShowsChanges) {
    Order base = Order::from_dict(Json{{"id", 9},
                                      {"status", "pending"},
                                      {"payment_method", "online_payment"},
                                      {"payment_status", "pending"},
                                      {"customer_name", "Ana"},
                                      {"total", "35,00"},
                                      {"delivery_method", "delivery"},
                                      {"created_at", "2026-01-01 12:00:00"}});
    using Edit = void (*)(Order&);
    // The edits capture nothing, which is what lets the lambdas convert to the plain function
    // pointer type Edit.
    struct Case {
        const char* field;
        Edit edit;
        bool same;
    } cases[] = {
        {"nothing", [](Order&) {}, true},
        {"notes (not shown)", [](Order& o) { o.notes = QStringLiteral("sem cebola"); }, true},
        {"items (not shown)", [](Order& o) { o.items.push_back({}); }, true},
        {"status", [](Order& o) { o.status = QStringLiteral("accepted"); }, false},
        {"payment status", [](Order& o) { o.payment_status = QStringLiteral("paid"); }, false},
        {"payment method", [](Order& o) { o.payment_method = QStringLiteral("money"); }, false},
        {"scheduled", [](Order& o) { o.is_scheduled = true; }, false},
        {"schedule text", [](Order& o) { o.scheduled_formatted = QStringLiteral("20:30"); }, false},
        {"customer", [](Order& o) { o.customer_name = QStringLiteral("Ana Paula"); }, false},
        {"customer gone", [](Order& o) { o.customer_name.reset(); }, false},
        {"total", [](Order& o) { o.total = 36.0; }, false},
        {"delivery method", [](Order& o) { o.delivery_method = QStringLiteral("pickup"); }, false},
        {"courier", [](Order& o) { o.deliveryman_name = QStringLiteral("Zé"); }, false},
        {"time", [](Order& o) { o.created_at = QStringLiteral("2026-01-01 12:05:00"); }, false},
    };
    for (const auto& c : cases) {
        // Every case edits a fresh copy, so a difference made by one row cannot leak into the
        // next.
        Order changed = base;
        c.edit(changed);
        EXPECT_EQ(board::card_shows_same(base, changed), c.same) << c.field;
    }
}

TEST(WindowFit, OpensMaximisedAndShrinksOnlyWhereTheScreenIsSmall) {
    const QSize min(1200, 750), size(1400, 850);
    // Where the window does not fit, 8 pixels of width and 40 of height are held back: 1366x728
    // leaves 1358x688, so the size becomes 1358x688 and the minimum height drops from 750 to 688.
    // On 1280x1024 only the width is short, giving 1272x850. A screen of exactly 1400x850 fits,
    // and nothing is held back. The last row passes an invalid QSize and gets the defaults.
    struct Case {
        const char* screen;
        QSize available;
        QSize minimum;
        QSize opened;
        bool maximised;
    } cases[] = {
        {"full HD", {1920, 1040}, min, size, false},
        {"exactly the window", {1400, 850}, min, size, false},
        {"laptop with a task bar", {1366, 728}, {1200, 688}, {1358, 688}, true},
        {"narrow but tall", {1280, 1024}, min, {1272, 850}, true},
        {"tiny", {1024, 600}, {1016, 560}, {1016, 560}, true},
        {"unknown", {}, min, size, false},
    };
    for (const auto& c : cases) {
        const auto fit = window_fit::fit(c.available, min, size);
        EXPECT_EQ(fit.minimum, c.minimum) << c.screen;
        EXPECT_EQ(fit.size, c.opened) << c.screen;
        EXPECT_EQ(fit.maximise, c.maximised) << c.screen;
    }
}

// ------------------------------------------------------------ the sandbox

TEST_F(VolumeTest, AFullListIsCompletedFromEveryActiveColumn) {
    const auto ids = fill_shop(60);  // 300 active orders
    auto client = signed_in_client();
    g_server->clear_requests();

    // The first list is fetched by the caller and passed in; the column pages are asked for only
    // if that list is full. With 300 active orders it is, while the 45 in the next test lead to no
    // page request.
    const Json env = board::fetch_complete_board(
        *client, client->fetch_orders(QStringLiteral("all"), board::ORDER_LIST_LIMIT));
    ASSERT_TRUE(board::envelope_success(env));
    const Json& records = env["orders"];
    QSet<int> seen;
    for (const Json& r : records) seen.insert(r["id"].get<int>());
    // Together with the loop below, which finds all 300 ids, a count of 300 means that no order is
    // repeated and no finished one slipped in.
    EXPECT_EQ(records.size(), 300u) << "each order once";
    for (const auto& [status, list] : ids)
        for (int id : list) EXPECT_TRUE(seen.contains(id)) << status << " #" << id;

    // The list's own records come first, as it sent them.
    const Json list_only = client->fetch_orders(QStringLiteral("all"), 50)["orders"];
    // Merging only appends, so the front of the completed list must match a plain list request
    // position by position.
    for (std::size_t i = 0; i < list_only.size(); ++i) EXPECT_EQ(records[i]["id"], list_only[i]["id"]);

    // One list, then three pages of 20 for each of the five statuses.
    std::vector<std::string> pages;
    // The second list request above is also in the log, but under another path, so it does not
    // disturb this count.
    for (const auto& r : g_server->requests())
        if (r.path == "/api/orders/kanban-column") pages.push_back(r.query);
    // 60 orders at 20 a page take 3 pages, and 5 statuses make 15. The columns are read one after
    // the other: index 2 is still pending, and delivery comes last.
    EXPECT_EQ(pages.size(), 15u);
    EXPECT_EQ(pages.front(), "status=pending&page=1");
    EXPECT_EQ(pages[2], "status=pending&page=3");
    EXPECT_EQ(pages.back(), "status=delivery&page=3");
}

TEST_F(VolumeTest, BelowTheLimitThePollMakesOneRequest) {
    fill_shop(9);  // 45 active orders
    auto client = signed_in_client();
    g_server->clear_requests();
    const Json env = board::fetch_complete_board(*client, client->fetch_orders(QStringLiteral("all"), 50));
    EXPECT_EQ(env["orders"].size(), 45u);
    EXPECT_EQ(requests_to("/api/orders/list"), 1u);
    EXPECT_EQ(requests_to("/api/orders/kanban-column"), 0u);
}

TEST_F(VolumeTest, AFailedPageKeepsWhatWasReadAndTheOtherColumns) {
    const auto ids = fill_shop(60);
    auto client = signed_in_client();
    // The first page request (pending, page 1) fails outright.
    g_server->inject_status("/api/orders/kanban-column", 404, 1);
    // The fault covers one request, so it ends the pending column at its first page and the
    // accepted column's first page is answered normally.
    const Json env = board::fetch_complete_board(*client, client->fetch_orders(QStringLiteral("all"), 50));
    ASSERT_TRUE(board::envelope_success(env));
    QSet<int> seen;
    for (const Json& r : env["orders"]) seen.insert(r["id"].get<int>());
    for (const char* status : {"accepted", "preparation", "ready", "delivery"})
        for (int id : ids.at(status)) EXPECT_TRUE(seen.contains(id)) << status << " #" << id;
    // The pending orders the list carried are still there; the column's pages were not read.
    EXPECT_LT(env["orders"].size(), 300u);
    // The four other columns give 4 x 60 = 240. Pending orders come only from the first list,
    // whose 50 records cannot hold all 60 of them, so the total stays under 300.
    EXPECT_GE(env["orders"].size(), 240u);
}

TEST_F(VolumeTest, ThreeHundredOrdersEachHaveTheirCardAndAnUnchangedPollBuildsAndPaintsNothing) {
    const auto ids = fill_shop(60);
    auto w = make_window();
    // A hidden window gets no paint events, and the paint count further down would then be zero
    // whatever the poll did.
    w->show();
    w->board_poll().poll();
    settle(*w);
    flush_events();

    // Two statuses share the kitchen column, which is why its badge shows 60 + 60 = 120.
    const std::map<std::string, QString> column_of = {{"pending", "pending"},   {"accepted", "kitchen"},
                                                      {"preparation", "kitchen"}, {"ready", "ready"},
                                                      {"delivery", "delivery"}};
    for (const auto& [status, list] : ids)
        for (int id : list)
            EXPECT_TRUE(w->frame().columns.value(column_of.at(status))->cards.contains(id)) << status << " #" << id;
    EXPECT_EQ(w->frame().columns.value("pending")->badge->text(), "60");
    EXPECT_EQ(w->frame().columns.value("kitchen")->badge->text(), "120");
    EXPECT_EQ(w->frame().columns.value("ready")->badge->text(), "60");
    EXPECT_EQ(w->frame().columns.value("delivery")->badge->text(), "60");

    // Pointers are collected, not ids, because the question is whether the same card objects
    // survive the next poll.
    QSet<OrderCard*> before;
    for (auto* column : std::as_const(w->frame().columns))
        for (auto* card : std::as_const(column->cards)) before.insert(card);
    ASSERT_EQ(before.size(), 300);

    // Made only after the flush above; paints still queued from the first poll would otherwise be
    // counted against the second.
    BoardWatch watch;
    w->board_poll().poll();
    settle(*w);
    flush_events();
    EXPECT_EQ(watch.widgets_created, 0);
    EXPECT_EQ(watch.board_paints, 0);
    QSet<OrderCard*> after;
    for (auto* column : std::as_const(w->frame().columns))
        for (auto* card : std::as_const(column->cards)) after.insert(card);
    // Equal pointers alone could hide a new card placed at a deleted one's address; the zero count
    // of created widgets rules that out.
    EXPECT_EQ(after, before) << "every card object kept";

    // The watch does see a poll that changes something: one card, one column.
    g_server->add_order(Json{{"status", "delivery"}, {"payment_method", "money"}});
    w->board_poll().poll();
    settle(*w);
    flush_events();
    // Only "more than none" is asked, since the exact number depends on how many widgets a card is
    // built from.
    EXPECT_GT(watch.widgets_created, 0);
    EXPECT_GT(watch.board_paints, 0);
    EXPECT_EQ(w->frame().columns.value("delivery")->badge->text(), "61");
}

TEST_F(VolumeTest, AVerifiedPaymentShowsPaidAndAcceptAfterTheNextPoll) {
    g_server->set_orders(Json::array());
    // A bystander in another column: its card must still be the same object after the pending one
    // has been rebuilt.
    g_server->add_order(Json{{"status", "accepted"}, {"payment_method", "money"}});
    const int id = g_server->add_order(Json{{"status", "pending"},
                                            {"payment_method", "online_payment"},
                                            {"payment_status", "pending"},
                                            {"is_scheduled", false}})["id"]
                       .get<int>();
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    OrderCard* card = w->frame().columns.value("pending")->cards.value(id);
    ASSERT_TRUE(card);
    // This window is not shown, so isVisible() would be false for every label. isVisibleTo(card)
    // tells whether the label would appear if the card did.
    EXPECT_FALSE(card->badge_label()->isVisibleTo(card));
    ASSERT_TRUE(card_button(card, "Verificar"));
    EXPECT_FALSE(card_button(card, "Aceitar"));
    OrderCard* other = w->frame().columns.value("kitchen")->cards.first();

    {
        // In place before the click, so that the box the click leads to is seen. The scope ends
        // this watcher before the second one below, which expects no box at all.
        ModalWatcher modals;
        card_button(card, "Verificar")->click();
        settle(*w);  // the check, its box, then the poll after it
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].text, "Pagamento confirmado! O pedido já pode ser aceito.");
    }
    flush_events();  // the replaced card is deleted once its click has returned
    // Looked up again by id, because the poll replaced the card and the old pointer may no longer
    // be used.
    OrderCard* now = w->frame().columns.value("pending")->cards.value(id);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->badge_label()->text(), "PAGO");
    EXPECT_TRUE(now->badge_label()->isVisibleTo(now));
    EXPECT_TRUE(card_button(now, "Aceitar"));
    EXPECT_FALSE(card_button(now, "Verificar"));
    EXPECT_EQ(now->order->payment_status, QStringLiteral("paid"));
    EXPECT_EQ(w->frame().columns.value("kitchen")->cards.first(), other) << "an unchanged card stays";

    // The rebuilt card is wired like any other: "Aceitar" accepts.
    ModalWatcher modals;
    card_button(now, "Aceitar")->click();
    settle(*w);
    EXPECT_TRUE(modals.seen.empty());
    EXPECT_TRUE(w->frame().columns.value("kitchen")->cards.contains(id));
}

TEST_F(VolumeTest, AChangeWithinAColumnRebuildsTheCardInItsPlace) {
    g_server->set_orders(Json::array());
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(g_server->add_order(Json{{"status", "ready"}, {"delivery_method", "pickup"},
                                               {"customer_name", "Cliente " + std::to_string(i)}})["id"]
                          .get<int>());
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    KanbanColumn* ready = w->frame().columns.value("ready");
    const auto order_before = ready->cards_in_layout_order();

    // The middle order's customer corrects the name on the service.
    Json records = g_server->orders();
    // Only the name changes; id and status stay the same, so the order keeps its column and the
    // poll has to notice the difference in the card's content.
    for (Json& r : records)
        if (r["id"] == ids[1]) r["customer_name"] = "Cliente Um Corrigido";
    g_server->set_orders(records);
    w->board_poll().poll();
    settle(*w);
    flush_events();
    const auto order_after = ready->cards_in_layout_order();
    ASSERT_EQ(order_after.size(), 3u);
    EXPECT_EQ(order_after[0], order_before[0]);
    // A different object at index 1, between two untouched neighbours, shows that the new card
    // took the old one's place and was not added at the end.
    EXPECT_NE(order_after[1], order_before[1]);
    EXPECT_EQ(order_after[2], order_before[2]);
    EXPECT_EQ(order_after[1]->customer_label->text(), "Cliente Um Corrigido");
}

// ------------------------------------------------------------ the ledger

class LedgerRestartTest : public VolumeTest {
protected:
    // One CUPS instance and one queue serve the whole suite, so jobs add up from test to test and
    // each test counts from its own jobs_at_start. A failed start is kept in start_error for SetUp
    // to act on.
    static void SetUpTestSuite() {
        cups = new CupsFixture();
        if (!cups->start() || cups->add_queue(QStringLiteral("cozinha")).isEmpty())
            start_error = cups->last_error();
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
    }
    void SetUp() override {
        VolumeTest::SetUp();
        // GTEST_SKIP returns from SetUp at once and the test body does not run, so the tests can
        // rely on cups having its queue.
        if (!start_error.isEmpty()) GTEST_SKIP() << "CUPS: " << start_error.toStdString();
        g_server->set_orders(Json::array());
    }
    std::unique_ptr<MainWindow> make_printing_window() {
        auto w = make_window();
        w->shift().printer.select_printer(QStringLiteral("cozinha"));
        return w;
    }
    static int jobs() { return cups->job_count(QStringLiteral("cozinha")); }
    // jobs_now is the queue's total, not the number of new jobs: pass jobs_at_start + 1 to wait
    // for one more. The id is padded to six digits as on the ticket, so order 7 is searched as
    // "PEDIDO #000007".
    static int receipts_of(int id, int jobs_now) {
        const QByteArray all = cups->wait_for_jobs(QStringLiteral("cozinha"), jobs_now);
        return static_cast<int>(all.count(QByteArray("PEDIDO #") + QByteArray::number(id).rightJustified(6, '0')));
    }
    static std::size_t confirmations_of(int id) {
        return requests_to("/api/kitchen/mark-printed/" + std::to_string(id));
    }

    static inline CupsFixture* cups = nullptr;
    static inline QString start_error;
};

TEST_F(LedgerRestartTest, APrintedButUnconfirmedOrderIsConfirmedNotPrintedAfterARestart) {
    const int id = g_server->add_order(Json{{"status", "accepted"}, {"payment_method", "money"}})["id"].get<int>();
    const int jobs_at_start = jobs();
    // One 404 on this order's confirmation: the ticket comes out, but the service is not told and
    // goes on listing the order as due.
    g_server->inject_status("/api/kitchen/mark-printed/" + std::to_string(id), 404, 1);
    {
        // The block destroys the first window before the second is made, which stands in for the
        // restart. The new window knows about the ticket only from what the ledger stored.
        auto w = make_printing_window();
        w->auto_print().poll();
        settle(*w);
        EXPECT_EQ(receipts_of(id, jobs_at_start + 1), 1);
        EXPECT_FALSE(g_server->printed(id)) << "the confirmation failed";
        ASSERT_TRUE(w->shift().print_ledger.record(id, "cozinha"));
        // Printed means the ticket is out but the confirmation has not succeeded; Confirmed comes
        // only after the service has accepted it.
        EXPECT_EQ(w->shift().print_ledger.record(id, "cozinha")->state, PrintLedger::State::Printed);
    }
    EXPECT_EQ(confirmations_of(id), 1u);

    // The program starts again; the service still lists the order as due.
    auto w = make_printing_window();
    w->auto_print().poll();
    settle(*w);
    // The log was not cleared in between: one failed attempt before the restart plus the one that
    // now succeeds.
    EXPECT_EQ(confirmations_of(id), 2u);
    EXPECT_TRUE(g_server->printed(id));
    EXPECT_EQ(w->shift().print_ledger.record(id, "cozinha")->state, PrintLedger::State::Confirmed);
    // A test page behind it: once it is out, nothing else was queued before it.
    ASSERT_TRUE(w->shift().printer.print_test());
    // Two new jobs are expected, the first ticket and the test page. A second ticket would make
    // three and raise this count to 2.
    EXPECT_EQ(receipts_of(id, jobs_at_start + 2), 1) << "no second ticket for the kitchen";
    EXPECT_EQ(jobs(), jobs_at_start + 2);

    // A later poll leaves it alone (and so does a poll after the service forgets it).
    w->auto_print().poll();
    settle(*w);
    EXPECT_EQ(confirmations_of(id), 2u);
}

TEST_F(LedgerRestartTest, AnUnreadableLedgerIsMovedAsideAndPrintingGoesOn) {
    // This ledger object serves only to learn the path. The broken file has to be there before the
    // window is made, because the window's own ledger is checked right after that.
    const QString path = PrintLedger().file_path();
    // Opening a QFile for writing does not create missing folders, and after a reset the folder
    // may not exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Neither the array nor the object is closed, so this cannot be parsed as JSON.
        f.write("{\"orders\": [ corrompido");
    }
    const int id = g_server->add_order(Json{{"status", "accepted"}, {"payment_method", "money"}})["id"].get<int>();
    const int jobs_at_start = jobs();
    auto w = make_printing_window();
    EXPECT_FALSE(w->shift().print_ledger.moved_aside_to().isEmpty());
    EXPECT_TRUE(QFile::exists(w->shift().print_ledger.moved_aside_to()));
    w->auto_print().poll();
    settle(*w);
    EXPECT_EQ(receipts_of(id, jobs_at_start + 1), 1);
    EXPECT_TRUE(g_server->printed(id));
    EXPECT_EQ(w->shift().print_ledger.record(id, "cozinha")->state, PrintLedger::State::Confirmed);
}

TEST_F(LedgerRestartTest, AReprintAlwaysPrintsAndSaysSo) {
    const int id = g_server->add_order(Json{{"status", "accepted"}, {"payment_method", "money"}})["id"].get<int>();
    const int jobs_at_start = jobs();
    auto w = make_printing_window();
    w->auto_print().poll();
    settle(*w);
    // The reprint starts from the button on the order's card, so the board needs a poll of its own
    // before the card is looked up.
    w->board_poll().poll();
    settle(*w);
    OrderCard* card = w->frame().columns.value("kitchen")->cards.value(id);
    ASSERT_TRUE(card);
    {
        ModalWatcher modals;
        card_button(card, "🖨")->click();
        settle(*w);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, "Impressão");
    }
    const QByteArray all = cups->wait_for_jobs(QStringLiteral("cozinha"), jobs_at_start + 2);
    EXPECT_EQ(all.count("REIMPRESSAO"), 1) << "the automatic ticket carries no such line";
    // The automatic ticket and the reprint both carry the order number, which makes two.
    EXPECT_EQ(receipts_of(id, jobs_at_start + 2), 2);
    EXPECT_EQ(confirmations_of(id), 1u) << "a reprint confirms nothing";
}

int main(int argc, char** argv) {
    sandbox::Options options;
    options.email = EMAIL;
    options.password = PASSWORD;
    // Without seeded orders the shop holds only what the tests put in, which the exact totals
    // depend on.
    options.seed_orders = false;
    sandbox::SandboxServer server(options);
    // No positive result means the server did not start; the program ends with 2 before any test
    // runs, which also keeps g_server from being used while null.
    if (server.start() <= 0) return 2;
    g_server = &server;
    // Before anything reads the service's address.
    qputenv("KORVANA_BASE_URL", QByteArray::fromStdString(server.base_url()));
    // Keeps a proxy configured in the environment from catching requests meant for the local
    // server.
    qputenv("no_proxy", "127.0.0.1");
    int rc = 0;
    {
        // The block destroys the application before the server stops. The server is declared
        // outside it, so it is there for every request made while tests run.
        QApplication app(argc, argv);
        // Qt derives the default places for settings and application data from these two names, so
        // they are set before any test creates a window or a ledger.
        QApplication::setOrganizationName(QStringLiteral("Korvana"));
        QApplication::setApplicationName(QStringLiteral("Korvana Ruvara"));
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    server.stop();
    return rc;
}
