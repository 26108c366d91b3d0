// The live board: the poll's decisions, the columns' fill rule and the
// window's poll against a scripted order service on loopback.

#include "support/board_shop.h"
#include "support/window_test.h"
#include "support/settle.h"

#include "api/client.h"
#include "api/models.h"
#include "ui/board/board_logic.h"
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
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <set>

namespace {

using board_shop::g_shop;
using board_shop::g_paplay_log;

using board::OrderMap;

// Every call builds a fresh Order, so two calls with equal records give different pointers. The
// column and poll tests rely on that to tell a kept Order from a replaced one.
OrderPtr make_order(const Json& record) { return std::make_shared<Order>(Order::from_dict(record)); }

// The ids come out in list order, so comparing the result checks the sorting as well as the
// membership.
std::vector<qint64> ids_of(const std::vector<OrderPtr>& list) {
    std::vector<qint64> ids;
    for (const auto& o : list) ids.push_back(o->id);
    return ids;
}

// An unknown key throws instead of falling back to some column, so a mistyped key ends the test
// with an error rather than a misleading comparison.
const constants::ColumnDef& column_def(const QString& key) {
    for (const auto& def : constants::COLUMN_DEFS())
        if (def.key == key) return def;
    throw std::logic_error("no such column");
}

// ------------------------------------------------------------ pure decisions

TEST(PollPlan, FirstPollCountsEveryOrderAsNewAndKeepsServiceOrder) {
    // The ids are deliberately unsorted and the statuses mixed: the map has to repeat 5, 9, 7, 8
    // as received, while the columns split the same orders by status.
    const Json records = Json::array({order_record(5, "accepted"), order_record(9, "pending"),
                                      order_record(7, "completed"), order_record(8, "ready")});
    const auto plan = board::plan_poll({}, records, false);

    std::vector<qint64> map_order;
    for (const auto& o : plan.orders.in_order()) map_order.push_back(o->id);
    EXPECT_EQ(map_order, (std::vector<qint64>{5, 9, 7, 8}));
    // Order 9 is pending and the set of known ids is empty, which is enough to ring. Acceptance is
    // switched off by the last argument, so nothing may be listed for it.
    EXPECT_TRUE(plan.ring);
    EXPECT_TRUE(plan.to_accept.empty());
    // This has to be an ASSERT because the lines below index the vector. By position, column 0
    // takes pending orders, 1 the accepted ones and 2 the ready ones.
    ASSERT_EQ(plan.columns.size(), 4u);
    EXPECT_EQ(ids_of(plan.columns[0]), (std::vector<qint64>{9}));
    EXPECT_EQ(ids_of(plan.columns[1]), (std::vector<qint64>{5}));
    EXPECT_EQ(ids_of(plan.columns[2]), (std::vector<qint64>{8}));
    EXPECT_TRUE(plan.columns[3].empty());
    // A completed order stays in the map but in no column.
    EXPECT_TRUE(plan.orders.contains(7));
}

TEST(PollPlan, KnownOrdersNeitherRingNorAreAccepted) {
    const Json records = Json::array({order_record(1, "pending", "money"), order_record(2)});
    // Order 1 is pending, paid in cash, and acceptance is on, so being in the known set is the one
    // thing that keeps it from being accepted. Its status must therefore still read pending in the
    // map.
    const auto plan = board::plan_poll({1, 2}, records, true);
    EXPECT_FALSE(plan.ring);
    EXPECT_TRUE(plan.to_accept.empty());
    EXPECT_EQ(plan.orders.value(1)->status, QStringLiteral("pending"));
}

TEST(PollPlan, ColumnsSortHighestIdFirstAndDuplicatesKeepTheirPlace) {
    // Id 3 comes twice, first as accepted at the head of the list and last as preparation under
    // another name. The later record supplies the content, but the place in the map stays that of
    // the first.
    Json second = order_record(3, "preparation");
    second["customer_name"] = "Segunda versão";
    const Json records = Json::array({order_record(3, "accepted"), order_record(12, "accepted"),
                                      order_record(4, "preparation"), second});
    const auto plan = board::plan_poll({}, records, false);
    ASSERT_EQ(plan.orders.size(), 3u);
    EXPECT_EQ(plan.orders.in_order().front()->id, 3);
    EXPECT_EQ(plan.orders.value(3)->customer_name, QStringLiteral("Segunda versão"));
    // Accepted and preparation share this column, and 3 appears once although it was sent twice.
    // The map starts with 3 while the column ends with it: the column sorts by id, the map keeps
    // arrival order.
    EXPECT_EQ(ids_of(plan.columns[1]), (std::vector<qint64>{12, 4, 3}));
}

TEST(PollPlan, UnbuildableRecordIsSkippedAndTheRestGoOn) {
    Json bad_id = order_record(2);
    // The id is a string that does not read as a whole number, and the next record has null where
    // a list of items belongs. Both must cost just their own record, leaving 1 and 4 in the map.
    bad_id["id"] = "12.0";
    Json null_items = order_record(3);
    null_items["items"] = nullptr;
    const Json records = Json::array({order_record(1), bad_id, null_items, order_record(4)});
    const auto plan = board::plan_poll({}, records, false);
    EXPECT_EQ(plan.orders.ids(), (QSet<qint64>{1, 4}));
    ASSERT_EQ(plan.skipped.size(), 2u);
    // The index is the position in the received list, not the order id: the records with ids 2 and
    // 3 sit at positions 1 and 2.
    EXPECT_EQ(plan.skipped[0].index, 1u);
    EXPECT_EQ(plan.skipped[1].index, 2u);
}

TEST(PollPlan, ListOfTheWrongShapeFailsThePoll) {
    // An object in place of the array is not treated like one bad record. It throws, so the caller
    // can drop the whole answer and keep the board it has.
    EXPECT_THROW(board::plan_poll({}, Json{{"1", order_record(1)}}, false), std::exception);
}

TEST(PollPlan, AutoAcceptChoosesNewUnscheduledPayOnDeliveryOrders) {
    struct Case {
        const char* payment;
        bool scheduled;
        bool known;
        bool enabled;
        bool accepted;
    };
    // The first eight rows vary the payment alone. The last three take the accepted cash row and
    // change one condition each: scheduled, already known, acceptance off. The suffix does not
    // decide: debit_delivery is accepted and pix_delivery is not.
    const Case cases[] = {
        {"money", false, false, true, true},      {"credit", false, false, true, true},
        {"meal_caju", false, false, true, true},  {"debit_delivery", false, false, true, true},
        {"pix", false, false, true, false},       {"pix_delivery", false, false, true, false},
        {"mercado_pago", false, false, true, false}, {"online_payment", false, false, true, false},
        {"money", true, false, true, false},      {"money", false, true, true, false},
        {"money", false, false, false, false},
    };
    for (const auto& c : cases) {
        Json record = order_record(40, "pending", c.payment);
        record["is_scheduled"] = c.scheduled;
        const auto plan = board::plan_poll(c.known ? QSet<qint64>{40} : QSet<qint64>{},
                                           Json::array({record}), c.enabled);
        // All rows use order 40, so without this text a failure would not say which row it came
        // from.
        SCOPED_TRACE(std::string(c.payment) + (c.scheduled ? " scheduled" : "") +
                     (c.known ? " known" : "") + (c.enabled ? "" : " off"));
        EXPECT_EQ(plan.to_accept.size(), c.accepted ? 1u : 0u);
        // The plan itself already carries the new status, before any request is sent. That is what
        // lets the board show the order in the kitchen without waiting for the service.
        EXPECT_EQ(plan.orders.value(40)->status,
                  c.accepted ? QStringLiteral("accepted") : QStringLiteral("pending"));
        // Shown in the kitchen at once; it rings only while it still waits.
        EXPECT_EQ(plan.columns[1].size(), c.accepted ? 1u : 0u);
        // A new pix order rings because somebody has to act on it. A new cash order rings when it
        // is scheduled or acceptance is off, but not when it was just accepted, and a known order
        // stays silent in any case.
        EXPECT_EQ(plan.ring, !c.accepted && !c.known);
    }
}

TEST(PollPlan, RingsWhenAnyNewOrderStillWaits) {
    const Json three = Json::array({order_record(1), order_record(2), order_record(3)});
    // The list is the same in this call and the one below; just the known ids differ, so the
    // silence there comes from them and not from the statuses.
    EXPECT_TRUE(board::plan_poll({}, three, false).ring);
    // Only new orders count, and only pending ones.
    EXPECT_FALSE(board::plan_poll({1, 2, 3}, three, false).ring);
    EXPECT_FALSE(board::plan_poll({}, Json::array({order_record(4, "completed")}), false).ring);
    // Everything new was accepted automatically: nobody needs to be called.
    EXPECT_FALSE(board::plan_poll({}, Json::array({order_record(5, "pending", "money")}), true).ring);
    // Order 5 is accepted automatically but 6 is not, and one order left waiting is enough to ring
    // for the whole list.
    EXPECT_TRUE(board::plan_poll({}, Json::array({order_record(5, "pending", "money"), order_record(6)}),
                                 true).ring);
}

TEST(Search, MatchesIdExactlyOrNameOrOrderNumber) {
    OrderMap map;
    map.insert(make_order(order_record(12, "pending", "pix", "Ana")));
    map.insert(make_order(order_record(112, "pending", "pix", "Bruno")));
    // This order can match "12" through its order number alone, since neither its id 7 nor its
    // name contains those digits.
    Json numbered = order_record(7, "pending", "pix", "Carla");
    numbered["order_number"] = "A-120";
    map.insert(make_order(numbered));
    map.insert(make_order(order_record(30, "pending", "pix", "Maria Silva")));
    // A null customer name must neither break the text comparison nor hide the order: 31 has to
    // appear again when the search is blank.
    Json unnamed = order_record(31);
    unnamed["customer_name"] = nullptr;
    map.insert(make_order(unnamed));
    map.insert(make_order(order_record(212, "pending", "pix", "Loja 12")));

    const auto& pending = column_def("pending");
    struct Case {
        QString text;
        std::vector<qint64> ids;
    };
    // With a text the hits follow the map's insertion order, while a blank text sorts by highest
    // id. For "12" that gives 12 by its id, 7 by the number A-120 and 212 by the name "Loja 12",
    // in the order they were inserted.
    const Case cases[] = {
        {"12", {12, 7, 212}},              // not 112: its id only contains 12
        {"MARIA", {30}},
        {"  maria silva ", {30}},
        {"a-1", {7}},
        {"   ", {212, 112, 31, 30, 12, 7}}, // blanks only: everything, highest first
        {"", {212, 112, 31, 30, 12, 7}},
        {"zz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ids_of(board::filter_column(map, pending, c.text)), c.ids);
    }
    // A filter never shows orders of another column.
    EXPECT_TRUE(board::filter_column(map, column_def("kitchen"), "12").empty());
}

TEST(Envelope, SuccessAndErrorReading) {
    EXPECT_FALSE(board::envelope_success(Json::object()));
    EXPECT_FALSE(board::envelope_success(Json{{"success", false}}));
    EXPECT_TRUE(board::envelope_success(Json{{"success", true}}));
    // An array has no "success" field to look up, so it has to read as a failure rather than raise
    // an error.
    EXPECT_FALSE(board::envelope_success(Json::array()));
    EXPECT_EQ(board::envelope_error(Json{{"success", false}}, "padrão"), QStringLiteral("padrão"));
    // An "error" key holding null counts as no message, just like a missing key, so the caller's
    // default text is shown instead of an empty one.
    EXPECT_EQ(board::envelope_error(Json{{"error", nullptr}}, "padrão"), QStringLiteral("padrão"));
    EXPECT_EQ(board::envelope_error(Json{{"error", "Pedido já aceito"}}, "padrão"),
              QStringLiteral("Pedido já aceito"));
}

TEST(Envelope, PollFailureTextKeepsTheFirstFiftyCharacters) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x94\xA5");  // one character, two UTF-16 units
    const QString long_text = QString(60, QLatin1Char('x'));
    struct Case {
        QString text;
        QString expected;
    };
    // The limit counts characters, not UTF-16 units. In the fourth row 49 letters and one emoji
    // make 50 characters but 51 units, so a cut at 50 units would leave half a surrogate pair. In
    // the last row 12 times 5 characters is 60, and 50 of them are exactly ten repeats.
    const Case cases[] = {
        {long_text, QString(50, QLatin1Char('x'))},
        {QStringLiteral("curto"), QStringLiteral("curto")},
        {QString(), QString()},
        {QString(49, QLatin1Char('a')) + emoji + QStringLiteral("zzz"), QString(49, QLatin1Char('a')) + emoji},
        {emoji.repeated(55), emoji.repeated(50)},
        {QStringLiteral("ação ").repeated(12), QStringLiteral("ação ").repeated(10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(board::first_characters(c.text, 50), c.expected);
    }
}

// ------------------------------------------------------------ one column

std::vector<OrderCard*> cards_of(const KanbanColumn& column) { return column.cards_in_layout_order(); }

TEST(KanbanColumnFill, KeepsUntouchedCardsAndRebuildsOnlyChangedStatus) {
    KanbanColumn column(column_def("kitchen"));
    auto o1 = make_order(order_record(1, "accepted"));
    auto o2 = make_order(order_record(2, "accepted"));
    auto o3 = make_order(order_record(3, "accepted"));
    column.set_orders({o3, o2, o1});
    // The layout from top to bottom is now 3, 2, 1, so first[0] is order 3, first[1] is order 2
    // and first[2] is order 1. The pointer comparisons below depend on these positions.
    const auto first = cards_of(column);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(column.badge->text(), QStringLiteral("3"));

    // Same statuses and nothing else shown changed, new Order objects:
    // nothing is rebuilt, and the cards keep the Order they were built with.
    Json notes_only = order_record(1, "accepted");
    // The notes are not among the fields whose change rebuilds a card. Order 1 therefore keeps its
    // card, and with it the older Order object without this note.
    notes_only["notes"] = "Sem cebola";
    auto n1 = make_order(notes_only);
    auto n2 = make_order(order_record(2, "preparation"));
    auto n3 = make_order(order_record(3, "accepted"));
    column.set_orders({n3, n2, n1});
    const auto second = cards_of(column);
    ASSERT_EQ(second.size(), 3u);
    // Order 2 leaves its slot and its new card is appended, so 3, 2, 1 becomes 3, 1, 2. That is
    // why second[1] is compared with first[2], the earlier card of order 1.
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1], first[2]);
    EXPECT_NE(second[2], first[1]);  // order 2 changed status: new card, at the bottom
    EXPECT_EQ(second[2]->order, n2);
    // The column's own map stays in step with the card: both still point to o1, not to the newer
    // n1.
    EXPECT_EQ(column.orders.value(1), o1);
    EXPECT_EQ(column.cards.value(1)->order, o1);

    // A shown field changed under the same status: rebuilt in its place.
    auto renamed = make_order(order_record(1, "accepted", "pix", "Outro nome"));
    // The status is unchanged but the name on the card differs. Such a rebuild keeps the slot,
    // unlike a change of status, which sends the new card to the bottom: the layout stays 3, 1, 2.
    column.set_orders({n3, n2, renamed});
    const auto after_rename = cards_of(column);
    ASSERT_EQ(after_rename.size(), 3u);
    EXPECT_EQ(after_rename[0], second[0]);
    EXPECT_NE(after_rename[1], second[1]);
    EXPECT_EQ(after_rename[1]->order, renamed);
    EXPECT_EQ(after_rename[2], second[2]);
    // The next call has to pass the Order the card now shows. With the old n1 the name would
    // change back and the card would be rebuilt a second time.
    n1 = renamed;

    // A new order goes to the bottom even with the highest id.
    column.set_orders({make_order(order_record(99, "accepted")), n3, n2, n1});
    const auto third = cards_of(column);
    ASSERT_EQ(third.size(), 4u);
    EXPECT_EQ(third[3]->order->id, 99);
    EXPECT_EQ(column.badge->text(), QStringLiteral("4"));
}

TEST(KanbanColumnFill, RemovedCardLivesUntilTheEventLoopAndHeldCardsLonger) {
    KanbanColumn column(column_def("pending"));
    auto a = make_order(order_record(1));
    auto b = make_order(order_record(2));
    column.set_orders({b, a});
    // QPointer turns null when its object is destroyed, so the checks below can ask about a
    // deleted card without touching freed memory.
    QPointer<OrderCard> removed = column.cards.value(1);
    QPointer<OrderCard> held = column.cards.value(2);
    // The hold has to be in place before the column is emptied, because the removal is what would
    // otherwise schedule this card's deletion.
    KanbanColumn::hold_card(held);

    column.set_orders({});
    EXPECT_TRUE(column.cards.isEmpty());
    EXPECT_TRUE(column.orders.isEmpty());
    EXPECT_EQ(column.badge->text(), QStringLiteral("0"));
    EXPECT_TRUE(cards_of(column).empty());
    ASSERT_TRUE(removed);  // deleted later, not now
    // No event loop runs in this test, so the deletions posted by deleteLater are delivered by
    // hand. Before this call both cards exist although the column no longer lists either of them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(held);     // its handler is still running
    // Releasing does not destroy the card on the spot. The deletion is again a posted event and
    // needs the second delivery below.
    KanbanColumn::release_card(held);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(held);
}

// ------------------------------------------------------------ the window's poll

class WindowPoll : public ::testing::Test {
protected:
    // Settings outlive a window, so a value saved by one test could change the start of the next;
    // they are cleared before any window exists. The chime log is not emptied, so its present
    // length is kept as the baseline for plays().
    void SetUp() override {
        auto settings = constants::open_settings();
        settings->clear();
        settings->sync();
        g_shop->reset();
        _paplay_before = count_lines(g_paplay_log);
    }

    // Most tests call poll() themselves, and a timer firing in between would add requests and
    // chimes they do not expect. Pass false to leave the window's timers running. The settle lets
    // the start-up requests end before the test goes on.
    std::unique_ptr<MainWindow> make_window(bool stop_timers = true) {
        auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        if (stop_timers) window_test::stop_poll_timers(*w);
        settle(*w);  // the shop's state at start
        return w;
    }

    int plays() const { return count_lines(g_paplay_log) - _paplay_before; }

    // The set holds addresses, so equal sets before and after a poll mean that no widget was added
    // or removed. This is how the tests show that a poll left the board alone.
    static std::set<QWidget*> widgets(MainWindow& w) {
        const auto list = w.findChildren<QWidget*>();
        return {list.begin(), list.end()};
    }
    // Reads the cards from the layout, so the result is the order on screen from top to bottom.
    // The key must name an existing column, since the lookup result is used without a check.
    static std::vector<qint64> column_ids(MainWindow& w, const QString& key) {
        std::vector<qint64> ids;
        for (auto* card : w.frame().columns.value(key)->cards_in_layout_order()) ids.push_back(card->order->id);
        return ids;
    }

    int _paplay_before = 0;
};

TEST_F(WindowPoll, FirstPollComesAboutTwoSecondsAfterConstruction) {
    g_shop->set_orders(Json::array({order_record(1, "accepted")}));
    QElapsedTimer clock;
    // The clock starts before the window is built, so the time of construction counts too. It can
    // lengthen the measured wait but not shorten it, which keeps the lower bound below valid.
    clock.start();
    auto w = make_window(false);
    w->auto_print().timer()->stop();
    // Requests from the window's start are dropped here, so the first list request found
    // afterwards belongs to the timed poll.
    g_shop->clear_requests();
    EXPECT_EQ(w->frame().status_label->text(), QStringLiteral("● Conectado — Aguardando pedidos..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g_shop->requests_to("/api/orders/list").empty(); }, 6000));
    const auto elapsed = clock.elapsed();
    settle(*w);
    // The bound lies a little under two seconds because a coarse Qt timer may fire up to 5 percent
    // early: 2000 ms less 100 is 1900. The upper bound is wide to allow for a slow machine.
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 5000);
    EXPECT_EQ(g_shop->requests_to("/api/orders/list").front().query, "status=all&limit=50");
    EXPECT_EQ(column_ids(*w, "kitchen"), (std::vector<qint64>{1}));
    // Once the first poll has run, the timer is set to 15 seconds, so the short wait applies to
    // the start alone.
    EXPECT_EQ(w->board_poll().timer()->interval(), 15000);
    EXPECT_TRUE(w->board_poll().timer()->isActive());
}

TEST_F(WindowPoll, UnchangedPollBuildsNothingAndStatusChangeRebuildsOneCard) {
    g_shop->set_orders(Json::array({order_record(3, "accepted"), order_record(2, "accepted"),
                                    order_record(1, "accepted"), order_record(4, "pending"),
                                    order_record(5, "ready")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(column_ids(*w, "kitchen"), (std::vector<qint64>{3, 2, 1}));
    EXPECT_TRUE(w->frame().status_label->text().startsWith(QStringLiteral("● Conectado — Atualizado: ")));
    EXPECT_TRUE(w->frame().status_label->styleSheet().contains("#10b981"));

    // Taken after the first poll, when the cards are already built, so whatever differs later
    // comes from the second poll.
    const auto before = widgets(*w);
    const OrderPtr kept = w->shift().orders.value(3);
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(widgets(*w), before);
    // A record that came back byte for byte keeps its Order, in the map and
    // on the card.
    EXPECT_EQ(w->shift().orders.value(3), kept);
    EXPECT_EQ(w->frame().columns.value("kitchen")->cards.value(3)->order, kept);

    g_shop->set_orders(Json::array({order_record(3, "accepted"), order_record(2, "preparation"),
                                    order_record(1, "accepted"), order_record(4, "pending"),
                                    order_record(5, "ready")}));
    // These pointers are kept for comparison and must not be dereferenced after the poll, since a
    // replaced card may already be deleted by then.
    auto* old2 = w->frame().columns.value("kitchen")->cards.value(2);
    auto* card1 = w->frame().columns.value("kitchen")->cards.value(1);
    auto* card4 = w->frame().columns.value("pending")->cards.value(4);
    w->board_poll().poll();
    settle(*w);
    // Order 2 changed from accepted to preparation, which is the same column but a new card, so 3,
    // 2, 1 becomes 3, 1, 2. Order 1 and the card in the other column keep their widgets.
    EXPECT_EQ(column_ids(*w, "kitchen"), (std::vector<qint64>{3, 1, 2}));
    EXPECT_NE(w->frame().columns.value("kitchen")->cards.value(2), old2);
    EXPECT_EQ(w->frame().columns.value("kitchen")->cards.value(1), card1);
    EXPECT_EQ(w->frame().columns.value("pending")->cards.value(4), card4);
}

TEST_F(WindowPoll, FailureLeavesBoardAndMapAndShowsTheError) {
    g_shop->set_orders(Json::array({order_record(1), order_record(2, "ready")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    const auto before = widgets(*w);
    const auto ids = w->shift().orders.ids();

    // The answer is valid JSON without a list of orders. Its error text goes to the status line,
    // while the map keeps its ids. An emptied map would make the same orders count as new at the
    // next good poll.
    g_shop->set_orders_answer(Json{{"error", "Sessão expirada"}});
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(w->frame().status_label->text(), QStringLiteral("● Erro: Sessão expirada"));
    EXPECT_TRUE(w->frame().status_label->styleSheet().contains("#ef4444"));
    EXPECT_EQ(w->shift().orders.ids(), ids);
    EXPECT_EQ(widgets(*w), before);

    // Here "orders" exists but is an object, not an array. There is no message from the service to
    // show, so the status line carries the program's own text.
    g_shop->set_orders_answer(Json{{"orders", Json{{"x", 1}}}});
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(w->frame().status_label->text(), QStringLiteral("● Erro: Formato de resposta inválido"));
    EXPECT_EQ(w->shift().orders.ids(), ids);
    EXPECT_EQ(widgets(*w), before);
}

TEST_F(WindowPoll, HostileAnswersCostTheirFieldOrThePollNeverTheProgram) {
    // 100,000 nested arrays would exhaust the stack of a parser that calls itself once for each
    // level.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string ok = order_record(1, "accepted").dump();
    std::string second = order_record(2, "accepted").dump();
    // The text goes in just before the record's closing brace. "extra" is truly nested, while
    // "notes" holds the same brackets inside a string, where they are plain characters.
    second.insert(second.size() - 1, ",\"extra\":" + deep + ",\"notes\":\"" + deep + "\"");
    std::string third = order_record(3, "accepted", "pix", "Jo__o").dump();
    // The byte is put in after dump(), because the JSON library refuses to write a string that is
    // not valid UTF-8. For the same reason the body is joined as text instead of going through
    // set_orders.
    third.replace(third.find("__"), 2, "\xe3"); // one Latin-1 byte in the name
    g_shop->set_orders_body("{\"orders\":[" + ok + "," + second + "," + third + "]}");

    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(column_ids(*w, "kitchen"), (std::vector<qint64>{3, 2, 1}));
    // The stray byte costs one character, replaced by U+FFFD. The rest of the name and the order
    // itself survive.
    EXPECT_EQ(w->shift().orders.value(3)->customer_name, QStringLiteral("Jo\uFFFDo"));
    EXPECT_TRUE(w->frame().status_label->text().startsWith(QStringLiteral("● Conectado — Atualizado: ")));

    // Too big to read: the board stays, the status line says why.
    const auto before = widgets(*w);
    // One megabyte above the limit. The content is blank because the size alone has to stop the
    // reading.
    g_shop->set_orders_body(std::string(33 * 1024 * 1024, ' '));
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(w->frame().status_label->text(), QStringLiteral("● Erro: Resposta maior que o limite de 32 MB"));
    EXPECT_EQ(widgets(*w), before);
    EXPECT_EQ(w->shift().orders.ids(), (QSet<qint64>{1, 2, 3}));
}

TEST_F(WindowPoll, EmptyListClearsBoardAndNextListIsAllNew) {
    g_shop->set_orders(Json::array({order_record(1), order_record(2, "accepted")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    // The chime comes a little after the poll, so the log is read after a wait. Two orders are new
    // here but they belong to one poll, which gives one play.
    QTest::qWait(300);
    EXPECT_EQ(plays(), 1);

    g_shop->set_orders(Json::array());
    w->board_poll().poll();
    settle(*w);
    for (auto* column : std::as_const(w->frame().columns)) {
        EXPECT_TRUE(column->cards.isEmpty());
        EXPECT_EQ(column->badge->text(), QStringLiteral("0"));
    }
    EXPECT_TRUE(w->shift().orders.empty());
    EXPECT_TRUE(w->frame().status_label->text().startsWith(
        QStringLiteral("● Conectado — Nenhum pedido ativo — ")));
    EXPECT_TRUE(w->frame().status_label->styleSheet().contains("#64748b"));

    g_shop->set_orders(Json::array({order_record(1)}));
    w->board_poll().poll();
    settle(*w);
    QTest::qWait(300);
    EXPECT_EQ(plays(), 2);  // the same order rings again: nothing was known
}

TEST_F(WindowPoll, ThreeNewOrdersRingOnceAfterThePoll) {
    g_shop->set_orders(Json::array({order_record(1), order_record(2), order_record(3)}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    // The poll is finished at this point and the chime has not yet started. The three pending
    // orders then share one chime, and the second poll finds them all known and adds none.
    EXPECT_EQ(plays(), 0);  // deferred
    QTest::qWait(400);
    EXPECT_EQ(plays(), 1);
    w->board_poll().poll();
    settle(*w);
    QTest::qWait(400);
    EXPECT_EQ(plays(), 1);
}

TEST_F(WindowPoll, AutoAcceptShowsInKitchenAtOnceThenPostsAcceptance) {
    g_shop->set_orders(Json::array({order_record(10, "pending", "money"),
                                    order_record(11, "pending", "pix")}));
    auto w = make_window();
    // The box has to be ticked before the poll, because the choice of orders to accept is made
    // when the list is processed.
    w->frame().auto_accept_checkbox->setChecked(true);
    w->board_poll().poll();
    // Shown in the kitchen with its "Pronto" card as soon as the list is in,
    // whatever the acceptance's own answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !column_ids(*w, "kitchen").empty(); }, 5000));
    EXPECT_EQ(column_ids(*w, "kitchen"), (std::vector<qint64>{10}));
    EXPECT_EQ(column_ids(*w, "pending"), (std::vector<qint64>{11}));
    settle(*w);

    // The acceptance is a request of its own and may reach the shop after the poll has settled, so
    // the test waits for it rather than reading the log at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !g_shop->requests_to("/tenant/orders/update-api").empty(); }, 3000));
    const auto posts = g_shop->requests_to("/tenant/orders/update-api");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].form.at("order_id"), "10");
    EXPECT_EQ(posts[0].form.at("status"), "accepted");
    QTest::qWait(300);
    EXPECT_EQ(plays(), 1);  // for the pix order only
}

TEST_F(WindowPoll, RefusedAutoAcceptGoesBackToNewWithoutRingingOrRetrying) {
    g_shop->set_orders(Json::array({order_record(20, "pending", "money")}));
    // The refusal is queued before the poll, because the acceptance goes out without further
    // action by the test as soon as the list is in.
    g_shop->queue_update_answer(Json{{"success", false}, {"error", "Pedido já aceito"}});
    auto w = make_window();
    w->frame().auto_accept_checkbox->setChecked(true);
    w->board_poll().poll();
    settle(*w);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !g_shop->requests_to("/tenant/orders/update-api").empty(); }, 3000));
    QTest::qWait(300);
    // The order was shown as accepted in advance, so the refusal has to put it back to pending in
    // the map, before another poll brings the service's word.
    EXPECT_EQ(w->shift().orders.value(20)->status, QStringLiteral("pending"));

    // The shop still lists 20 as pending cash with the box ticked, yet it is known by now. It is
    // therefore not sent again, the count of posts stays at 1, and it does not ring.
    w->board_poll().poll();
    settle(*w);
    QTest::qWait(300);
    EXPECT_EQ(column_ids(*w, "pending"), (std::vector<qint64>{20}));
    EXPECT_TRUE(column_ids(*w, "kitchen").empty());
    EXPECT_EQ(g_shop->requests_to("/tenant/orders/update-api").size(), 1u);
    EXPECT_EQ(plays(), 0);
}

TEST_F(WindowPoll, CardSignalsStayConnectedOnceWhateverTheRewiring) {
    g_shop->set_orders(Json::array({order_record(1), order_record(2)}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    w->board_poll().poll();
    settle(*w);
    w->frame().search_input->setText("1");
    w->frame().search_input->setText("");
    // Wires cards that are already wired, after two polls and two search edits that may have done
    // so too. If a signal were connected twice, the single click below would post the status
    // change twice.
    for (KanbanColumn* column : std::as_const(w->frame().columns))
        for (OrderCard* c : std::as_const(column->cards)) w->card_actions().wire(c);
    w->board_poll().poll();
    settle(*w);
    g_shop->clear_requests();

    auto* card = w->frame().columns.value("pending")->cards.value(1);
    ASSERT_NE(card, nullptr);
    card->status_btn->click();
    settle(*w);
    const auto posts = g_shop->requests_to("/tenant/orders/update-api");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].form.at("status"), "accepted");
}

TEST_F(WindowPoll, SearchFiltersLocallyAndBlankTextRestores) {
    g_shop->set_orders(Json::array({order_record(12, "pending", "pix", "Ana"),
                                    order_record(112, "pending", "pix", "Bruno"),
                                    order_record(30, "pending", "pix", "Maria Silva")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(column_ids(*w, "pending"), (std::vector<qint64>{112, 30, 12}));
    g_shop->clear_requests();

    // There is no settle after a search edit: the column is filtered within setText itself, from
    // the orders already held. The last check confirms that no request went out.
    w->frame().search_input->setText("12");
    EXPECT_EQ(column_ids(*w, "pending"), (std::vector<qint64>{12}));
    EXPECT_EQ(w->frame().columns.value("pending")->badge->text(), QStringLiteral("1"));
    w->frame().search_input->setText("MARIA");
    EXPECT_EQ(column_ids(*w, "pending"), (std::vector<qint64>{30}));
    auto* maria = w->frame().columns.value("pending")->cards.value(30);
    // Card 30 is the one still in the column. Appending the returning cards below it would give
    // 30, 112, 12, so the card has to move for the column to read 112, 30, 12 again.
    w->frame().search_input->setText("   ");
    // Blank again: the column as it was without the search, the kept card
    // moved back to its place, not built again.
    EXPECT_EQ(column_ids(*w, "pending"), (std::vector<qint64>{112, 30, 12}));
    EXPECT_EQ(w->frame().columns.value("pending")->cards.value(30), maria);
    EXPECT_TRUE(g_shop->requests().empty());
}

// A poll while the field holds a search shows what the field says: the new
// list through the same filter, a new matching order included.
TEST_F(WindowPoll, PollAppliesTheSearchStillInTheField) {
    g_shop->set_orders(Json::array({order_record(12, "pending", "pix", "Ana"),
                                    order_record(30, "pending", "pix", "Juliana Prado"),
                                    order_record(31, "accepted", "pix", "Carlos")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    w->frame().search_input->setText("Juliana");
    ASSERT_EQ(column_ids(*w, "pending"), (std::vector<qint64>{30}));

    // Between the lists, 30 moves to the kitchen and 40 is new; both match the field in spite of
    // different letter case. Orders 12 and 31 are still in the list but do not match, so the poll
    // must leave them out of sight.
    g_shop->set_orders(Json::array({order_record(12, "pending", "pix", "Ana"),
                                    order_record(30, "accepted", "pix", "Juliana Prado"),
                                    order_record(31, "accepted", "pix", "Carlos"),
                                    order_record(40, "pending", "pix", "juliana costa")}));
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(w->frame().search_input->text(), QStringLiteral("Juliana"));
    EXPECT_EQ(column_ids(*w, "pending"), (std::vector<qint64>{40}));
    EXPECT_EQ(column_ids(*w, "kitchen"), (std::vector<qint64>{30}));
    EXPECT_EQ(w->frame().columns.value("kitchen")->badge->text(), QStringLiteral("1"));

    // Clearing the field afterwards shows every column as that poll left it
    // without the search: the cards that stayed on top, the new ones and
    // those that changed stage below them.
    w->frame().search_input->clear();
    // Without the search, pending held 30 and 12. Order 30 left, 12 stayed and 40 was added below
    // it, so the result is 12, 40 and not highest id first. In the kitchen 31 was there before 30
    // came.
    EXPECT_EQ(column_ids(*w, "pending"), (std::vector<qint64>{12, 40}));
    EXPECT_EQ(column_ids(*w, "kitchen"), (std::vector<qint64>{31, 30}));
}

TEST_F(WindowPoll, CardRemovedByAPollInsideItsOwnHandlerSurvivesUntilTheHandlerReturns) {
    // With no items, the details button opens an error box instead of the details. The box runs
    // its own event loop inside the click handler, which is the situation this test needs.
    Json no_items = order_record(7);
    no_items["items"] = Json::array();
    g_shop->set_orders(Json::array({no_items}));
    auto w = make_window();
    w->show();
    w->board_poll().poll();
    settle(*w);
    QPointer<OrderCard> card = w->frame().columns.value("pending")->cards.value(7);
    ASSERT_TRUE(card);

    bool alive_inside = false;
    QString box_text;
    // The timer has to be armed before the click, because click() does not return until the box is
    // closed. The callback therefore runs while the card's handler is still on the stack.
    QTimer::singleShot(100, [&] {
        // Inside the "Erro" box's own event loop: a poll drops the order.
        g_shop->set_orders(Json::array());
        w->board_poll().poll();
        settle(*w);
        // Delivers the pending deletions at the worst moment. A card that was not held would be
        // destroyed here, and the handler would return into a freed object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(50);
        alive_inside = !card.isNull();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box_text = box->text();
            // Closing the box ends its event loop and lets click() return; otherwise the test
            // would hang there.
            box->close();
        }
    });
    card->details_btn->click();
    settle(*w);
    EXPECT_TRUE(alive_inside);
    EXPECT_EQ(box_text, QStringLiteral("Itens do pedido não carregados. Aguarde o próximo polling."));
    // The handler has returned and given up its hold, so the deletion that was put off can now run
    // in the event loop. The card must not outlive this wait.
    QTest::qWait(50);
    EXPECT_FALSE(card);
}

} // namespace
