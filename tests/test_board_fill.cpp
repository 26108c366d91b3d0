// A fill of the board that builds many cards builds them over several turns
// of the event loop: the rule that says what a column shows after a fill, and
// the real window against a scripted order service on loopback, compared with
// a window that builds every card at once.

#include "support/board_shop.h"
#include "support/settle.h"

#include "api/client.h"
#include "api/models.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_keyboard.h"
#include "ui/shift/board_poll.h"
#include "ui/board/kanban_column.h"
#include "ui/main_window.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"
#include "ui/board/order_age.h"
#include "ui/board/order_card.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <limits>
#include <map>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using board_shop::g_shop;

OrderPtr make_order(const Json& record) { return std::make_shared<Order>(Order::from_dict(record)); }

const constants::ColumnDef& column_def(const QString& key) {
    for (const auto& def : constants::COLUMN_DEFS())
        if (def.key == key) return def;
    throw std::logic_error("no such column");
}

// ------------------------------------------------------------ the rule

// Orders by a short name: "7a" is order 7, accepted; "7a*" the same with
// another customer name (a change the card shows); "7p" pending.
OrderPtr order_named(const std::string& name) {
    const int id = std::stoi(name);
    const char stage = name[name.find_first_not_of("0123456789")];
    Json record = order_record(id, stage == 'p' ? "pending" : stage == 'a' ? "accepted" : "preparation");
    if (name.back() == '*') record["customer_name"] = "Outro nome";
    return make_order(record);
}

TEST(FilledStack, KeepsStayingCardsInPlaceAndAppendsTheRestInListOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> shown;
        std::vector<std::string> list;
        std::vector<std::string> stack;  // the Orders the cards are built from, top to bottom
    } cases[] = {
        {"empty column", {}, {"3a", "2a", "1a"}, {"3a", "2a", "1a"}},
        {"nothing changes", {"3a", "2a"}, {"3a", "2a"}, {"3a", "2a"}},
        {"a new order goes below, whatever its id", {"2a", "1a"}, {"9a", "2a", "1a"}, {"2a", "1a", "9a"}},
        {"gone", {"3a", "2a", "1a"}, {"3a", "1a"}, {"3a", "1a"}},
        {"a new stage sends the card below", {"3a", "2a", "1a"}, {"3a", "2e", "1a"}, {"3a", "1a", "2e"}},
        {"a shown change rebuilds in place", {"3a", "2a", "1a"}, {"3a", "2a*", "1a"}, {"3a", "2a*", "1a"}},
        {"the kept cards keep their own order", {"1a", "3a"}, {"3a", "2a", "1a"}, {"1a", "3a", "2a"}},
        {"everything gone", {"3a", "2a"}, {}, {}},
    };
    for (const auto& c : cases) {
        std::map<std::string, OrderPtr> shown_orders;
        board::CardStack shown;
        for (const auto& name : c.shown) shown.push_back(shown_orders[name] = order_named(name));
        std::map<std::string, OrderPtr> listed;
        std::vector<OrderPtr> list;
        for (const auto& name : c.list) list.push_back(listed[name] = order_named(name));

        const board::CardStack stack = board::filled_stack(shown, list);
        ASSERT_EQ(stack.size(), c.stack.size()) << c.what;
        std::size_t built = 0;
        for (std::size_t i = 0; i < stack.size(); ++i) {
            // A card that stays as it is keeps the Order it was built from;
            // any other is built from the list's Order.
            const auto kept = shown_orders.find(c.stack[i]);
            const bool stays = kept != shown_orders.end() && listed.count(c.stack[i]);
            EXPECT_EQ(stack[i], stays ? kept->second : listed.at(c.stack[i])) << c.what << ", row " << i;
            if (!stays) ++built;
        }
        QMap<qint64, OrderPtr> built_from;
        for (const auto& order : shown) built_from.insert(order->id, order);
        EXPECT_EQ(board::cards_to_build(built_from, list), built) << c.what;

        // The column's own fill makes the same stack.
        KanbanColumn column(column_def(QStringLiteral("kitchen")));
        column.set_orders(shown);
        column.set_orders(list);
        EXPECT_EQ(column.stack(), stack) << c.what;
    }
}

TEST(FilledStack, TwoFillsInARowAreTheSecondFillOfTheFirstOnesStack) {
    // What a newer fill starts from while one is under way: the stack the
    // first would leave, never the half-built column.
    const board::CardStack shown = {order_named("5a"), order_named("4a")};
    const std::vector<OrderPtr> first = {order_named("6a"), shown[0], order_named("4a*")};
    const std::vector<OrderPtr> second = {first[0], order_named("5e"), first[2], order_named("7a")};
    KanbanColumn column(column_def(QStringLiteral("kitchen")));
    column.set_orders(shown);
    column.set_orders(first);
    column.set_orders(second);
    EXPECT_EQ(board::filled_stack(board::filled_stack(shown, first), second), column.stack());
}

TEST(FilledStack, AColumnShowingTheStackChangesNothingUntilAnythingElseTouchesIt) {
    // Whatever changed the column since its last stack (a card added,
    // removed or moved by another path) makes the same stack a change again.
    const std::vector<OrderPtr> stack = {order_named("5a"), order_named("4a")};
    struct Case {
        const char* what;
        std::function<void(KanbanColumn&)> meanwhile;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"nothing", [](KanbanColumn&) {}, false},
        {"a card added", [](KanbanColumn& c) { c._add_card(order_named("9a")); }, true},
        {"a card removed", [](KanbanColumn& c) { c._remove_card(4); }, true},
        {"a card moved", [&](KanbanColumn& c) { c.place_card(0, stack[1]); }, true},
        {"a card rebuilt", [](KanbanColumn& c) { c._replace_card(order_named("5a*")); }, true},
        {"the same orders again", [&](KanbanColumn& c) { c.set_orders(stack); }, false},
    };
    for (const Case& c : cases) {
        KanbanColumn column(column_def(QStringLiteral("kitchen")));
        EXPECT_TRUE(column.show_stack(stack)) << c.what;
        EXPECT_TRUE(column.shows_stack(stack)) << c.what;
        const std::vector<OrderCard*> cards = column.cards_in_layout_order();
        c.meanwhile(column);
        EXPECT_EQ(column.show_stack(stack), c.changes) << c.what;
        EXPECT_EQ(column.stack(), stack) << c.what;
        if (!c.changes) {
            EXPECT_EQ(column.cards_in_layout_order(), cards) << c.what;
        }
        EXPECT_EQ(column.badge->text(), QStringLiteral("2")) << c.what;
    }
}

TEST(FilledStack, AFillOfTheStacksShownSaysItChangedNothing) {
    std::vector<std::unique_ptr<KanbanColumn>> owned;
    std::vector<KanbanColumn*> columns;
    for (const char* key : {"pending", "kitchen"}) {
        owned.push_back(std::make_unique<KanbanColumn>(column_def(QString::fromLatin1(key))));
        columns.push_back(owned.back().get());
    }
    BoardFill fill(columns, nullptr);
    const std::vector<std::vector<OrderPtr>> lists = {{order_named("1p")}, {order_named("2a"), order_named("3a")}};
    int finished = 0;
    QObject::connect(&fill, &BoardFill::finished, [&] { ++finished; });
    fill.fill(lists);
    EXPECT_TRUE(fill.changed());
    fill.fill(lists);
    EXPECT_FALSE(fill.changed());
    // The same orders built again (another Order each) are a change.
    fill.fill({{order_named("1p")}, lists[1]});
    EXPECT_TRUE(fill.changed());
    fill.fill({{}, lists[1]});
    EXPECT_TRUE(fill.changed());
    EXPECT_TRUE(columns[0]->cards.isEmpty());
    EXPECT_EQ(finished, 4);
}

// ------------------------------------------------------------ the window

// 50 active orders, 101 to 150, through the five stages; every seventh
// customer is a Maria.
Json fifty_orders() {
    const char* stages[] = {"pending", "accepted", "preparation", "ready", "delivery"};
    Json records = Json::array();
    for (int id = 101; id <= 150; ++id) {
        Json r = order_record(id, stages[id % 5], "pix",
                              (id % 7 == 0 ? "Maria " : "Cliente ") + std::to_string(id));
        if (r["status"] == "ready") r["delivery_method"] = "pickup";
        records.push_back(r);
    }
    return records;
}

// What one card shows that a fill decides: its order, stage and customer.
struct Shown {
    qint64 id;
    QString status;
    QString customer;
    bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.id << ' ' << s.status.toStdString() << " \"" << s.customer.toStdString() << '"';
}

// Every column, top to bottom, with its count.
using Board = std::map<QString, std::pair<QString, std::vector<Shown>>>;

Board board_of(MainWindow& w) {
    Board board;
    for (KanbanColumn* column : std::as_const(w.frame().columns)) {
        auto& [count, cards] = board[column->col_def.key];
        count = column->badge->text();
        for (OrderCard* card : column->cards_in_layout_order())
            cards.push_back({card->order->id, *card->order->status, card->customer_label->text()});
    }
    return board;
}

std::map<QString, std::vector<qint64>> ids_of(MainWindow& w) {
    std::map<QString, std::vector<qint64>> ids;
    for (KanbanColumn* column : std::as_const(w.frame().columns))
        for (OrderCard* card : column->cards_in_layout_order()) ids[column->col_def.key].push_back(card->order->id);
    return ids;
}

OrderCard* card_of(MainWindow& w, qint64 id) {
    for (KanbanColumn* column : std::as_const(w.frame().columns))
        if (OrderCard* c = column->cards.value(id)) return c;
    return nullptr;
}

// Each column's cards are its map of cards, once each, and no card left
// over anywhere in the window once the removed ones are gone.
void expect_no_leftovers(MainWindow& w) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int on_board = 0;
    for (KanbanColumn* column : std::as_const(w.frame().columns)) {
        const auto in_layout = column->cards_in_layout_order();
        EXPECT_EQ(static_cast<qsizetype>(in_layout.size()), column->cards.size()) << column->col_def.key.toStdString();
        for (OrderCard* card : in_layout) EXPECT_EQ(column->cards.value(card->order->id), card);
        on_board += static_cast<int>(in_layout.size());
    }
    EXPECT_EQ(w.findChildren<OrderCard*>().size(), on_board);
}

class WindowFill : public ::testing::Test {
protected:
    void SetUp() override {
        auto settings = constants::open_settings();
        settings->clear();
        settings->sync();
        g_shop->reset();
    }
    void TearDown() override { g_shop->release_stall(); }

    // `in_turns`: one card a turn, so that every test knows where the fill
    // stands; otherwise every card at once, as a board always did.
    std::unique_ptr<MainWindow> make_window(bool in_turns) {
        auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        for (QTimer* t : {w->board_poll().timer(), w->board_poll().first_timer(), w->auto_print().timer(), w->frame().age_timer, w->repeat_chime().timer()})
            t->stop();
        if (in_turns)
            w->board_fill().set_turn_ms(0);
        else
            w->board_fill().set_at_once_cards(std::numeric_limits<std::size_t>::max());
        w->show();
        settle(*w);  // the shop's state at start
        return w;
    }
    // A poll whose answer has reached the board; the fill may go on.
    static void poll_answered(MainWindow& w) {
        w.board_poll().poll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.board_poll().in_flight(); }, 20000));
    }
    // The same answers, one after the other, then the same searches, in a
    // window that builds every card at once.
    static Board board_at_once(const std::vector<Json>& answers, const QStringList& searches = {}) {
        auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        for (QTimer* t : {w->board_poll().timer(), w->board_poll().first_timer(), w->auto_print().timer(), w->frame().age_timer, w->repeat_chime().timer()})
            t->stop();
        w->board_fill().set_at_once_cards(std::numeric_limits<std::size_t>::max());
        settle(*w);
        for (const Json& records : answers) {
            g_shop->set_orders(records);
            w->board_poll().poll();
            settle(*w);
            EXPECT_FALSE(w->board_fill().under_way());
        }
        for (const QString& search : searches) {
            w->frame().search_input->setText(search);
            EXPECT_FALSE(w->board_fill().under_way());
        }
        return board_of(*w);
    }
};

TEST_F(WindowFill, TheFirstFillOfFiftyOrdersBuildsTopRowsFirstAndEndsAsAtOnce) {
    const Json records = fifty_orders();
    g_shop->set_orders(records);
    auto w = make_window(true);
    std::vector<std::map<QString, std::vector<qint64>>> turns;
    QObject context;
    QObject::connect(&w->board_fill(), &BoardFill::cards_added, &context, [&] { turns.push_back(ids_of(*w)); });

    poll_answered(*w);
    // The answer is in: counts and status line at once, the cards on their way.
    EXPECT_TRUE(w->board_fill().under_way());
    EXPECT_FALSE(w->is_idle());
    EXPECT_EQ(w->frame().columns.value("pending")->badge->text(), QStringLiteral("10"));
    EXPECT_EQ(w->frame().columns.value("kitchen")->badge->text(), QStringLiteral("20"));
    EXPECT_EQ(w->frame().columns.value("ready")->badge->text(), QStringLiteral("10"));
    EXPECT_EQ(w->frame().columns.value("delivery")->badge->text(), QStringLiteral("10"));
    EXPECT_TRUE(w->frame().status_label->text().startsWith(QStringLiteral("● Conectado — Atualizado: ")));
    settle(*w);

    const Board board = board_of(*w);
    EXPECT_EQ(board, board_at_once({records}));
    const auto final_ids = ids_of(*w);
    EXPECT_EQ(final_ids.at("pending").front(), 150);
    EXPECT_EQ(final_ids.at("pending").back(), 105);
    expect_no_leftovers(*w);

    // One card a turn; every turn shows the top of each column, the rows
    // filled across the columns before the next row starts.
    ASSERT_EQ(turns.size(), 49u);
    std::size_t cards_before = 0;
    for (const auto& turn : turns) {
        std::size_t cards = 0;
        std::size_t shortest_unfinished = std::numeric_limits<std::size_t>::max();
        std::size_t longest = 0;
        for (const auto& [key, ids] : turn) {
            const auto& all = final_ids.at(key);
            ASSERT_LE(ids.size(), all.size());
            EXPECT_TRUE(std::equal(ids.begin(), ids.end(), all.begin())) << key.toStdString();
            cards += ids.size();
            if (ids.size() < all.size()) shortest_unfinished = std::min(shortest_unfinished, ids.size());
            longest = std::max(longest, ids.size());
        }
        EXPECT_EQ(cards, cards_before + 1);
        cards_before = cards;
        EXPECT_LE(longest, shortest_unfinished + 1);
    }
}

TEST_F(WindowFill, APollAnsweredMidFillEndsWithExactlyItsOwnPlan) {
    const Json first = fifty_orders();
    Json second = Json::array();
    for (Json r : first) {
        const int id = r["id"].get<int>();
        if (id % 6 == 1) continue;                                    // gone
        if (id % 10 == 3) r["status"] = "delivery";                   // ready, then on its way
        if (id % 10 == 5) r["status"] = "accepted";                   // to the kitchen
        if (id % 10 == 1) r["status"] = "preparation";                // new stage, same column
        if (id % 11 == 0) r["customer_name"] = "Nome corrigido";      // rebuilt in place
        second.push_back(r);
    }
    for (int id = 151; id <= 155; ++id) second.push_back(order_record(id, "pending"));

    g_shop->set_orders(first);
    auto w = make_window(true);
    // The first fill stops after 20 turns, a card each: the top five rows.
    int turns = 0;
    QObject context;
    QObject::connect(&w->board_fill(), &BoardFill::cards_added, &context, [&] {
        if (++turns == 20) w->board_fill().hold(true);
    });
    poll_answered(*w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return turns == 20; }, 20000));
    ASSERT_TRUE(w->board_fill().under_way());
    QPointer<OrderCard> top = card_of(*w, 150);
    ASSERT_TRUE(top);
    ASSERT_EQ(w->findChildren<OrderCard*>().size(), 20);
    ASSERT_TRUE(card_of(*w, 145)) << "built, and gone from the next answer";

    g_shop->set_orders(second);
    poll_answered(*w);
    ASSERT_TRUE(w->board_fill().under_way());
    // What left the board is off it at once; nothing is built for it later.
    for (const Json& r : first) {
        const int id = r["id"].get<int>();
        if (id % 6 == 1) {
            EXPECT_FALSE(card_of(*w, id)) << id;
        }
    }
    EXPECT_EQ(w->frame().columns.value("pending")->badge->text(), QStringLiteral("10"));

    w->board_fill().hold(false);
    settle(*w);
    EXPECT_EQ(board_of(*w), board_at_once({first, second}));
    EXPECT_EQ(card_of(*w, 150), top) << "a card that stays is not built again";
    EXPECT_EQ(card_of(*w, 132)->customer_label->text(), QStringLiteral("Nome corrigido"));
    expect_no_leftovers(*w);
}

TEST_F(WindowFill, ASearchTypedMidFillAndClearedAgainShowsWhatTheFieldSays) {
    const Json records = fifty_orders();
    g_shop->set_orders(records);
    auto w = make_window(true);
    w->board_fill().hold(true);
    poll_answered(*w);
    ASSERT_TRUE(w->board_fill().under_way());

    w->frame().search_input->setText(QStringLiteral("maria"));
    EXPECT_TRUE(w->board_fill().under_way()) << "seven matches, one card a turn";
    w->board_fill().hold(false);
    settle(*w);
    const Board found = board_of(*w);
    EXPECT_EQ(found, board_at_once({records}, {QStringLiteral("maria")}));
    std::size_t matches = 0;
    for (const auto& [key, column] : found)
        for (const Shown& s : column.second) {
            EXPECT_TRUE(s.customer.startsWith(QStringLiteral("Maria"))) << s.id;
            ++matches;
        }
    EXPECT_EQ(matches, 7u);

    // Cleared: every column as it was without the search, the 43 others
    // built again in turns.
    w->frame().search_input->clear();
    EXPECT_TRUE(w->board_fill().under_way());
    settle(*w);
    EXPECT_EQ(board_of(*w), board_at_once({records}, {QStringLiteral("maria"), QString()}));
    expect_no_leftovers(*w);
}

TEST_F(WindowFill, ACardBuiltInALaterTurnIsBusyAgedBadgedAndKeepsTheSelection) {
    Json records = Json::array();
    for (int id = 1; id <= 30; ++id) {
        Json r = order_record(id, "pending");
        r["created_at"] = "2026-01-01 11:30:00";
        records.push_back(r);
    }
    g_shop->set_orders(records);
    auto w = make_window(true);
    const QDateTime local(QDate(2026, 1, 1), QTime(9, 0));
    w->shift().clock = [local] { return local; };
    w->board_poll().poll();
    settle(*w);
    ASSERT_EQ(w->frame().columns.value("pending")->cards.size(), 30);

    // Order 1 (the bottom card): selected, its automatic print failed, and
    // an acceptance of it still waiting for the service.
    w->keyboard().select(1);
    w->print_status().print_failed(PrintObserver::Kind::Automatic, 1, QStringLiteral("sem papel"));
    g_shop->stall_updates(30000);
    QPointer<OrderCard> old_card = card_of(*w, 1);
    ASSERT_TRUE(old_card && old_card->status_btn);
    old_card->status_btn->click();
    ASSERT_FALSE(old_card->status_btn->isEnabled());

    // The next poll renames orders 30 (the top card, rebuilt in the first
    // turn) and 1 (rebuilt in the second), and brings 20 new orders.
    for (Json& r : records)
        if (r["id"] == 1 || r["id"] == 30) r["customer_name"] = "Nome corrigido";
    for (int id = 31; id <= 50; ++id) records.push_back(order_record(id, "pending"));
    g_shop->set_orders(records);
    w->board_fill().hold(true);
    poll_answered(*w);
    ASSERT_TRUE(w->board_fill().under_way());
    EXPECT_EQ(card_of(*w, 1), old_card) << "shown as it was until its turn";

    QPointer<OrderCard> late;
    QObject context;
    QObject::connect(&w->board_fill(), &BoardFill::cards_added, &context, [&] {
        if (late || card_of(*w, 1) == old_card) return;
        late = card_of(*w, 1);
        // As it arrives: busy, aged, badged.
        for (CardButton* b : std::as_const(late->action_buttons)) EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        EXPECT_FALSE(late->print_btn->isEnabled());
        EXPECT_EQ(late->age(), board::age_view(*late->order, w->shift().server_clock.now(w->shift().clock())));
        EXPECT_TRUE(late->age().shown);
        EXPECT_TRUE(late->unprinted_label()->isVisibleTo(late));
    });
    w->board_fill().hold(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->board_fill().under_way(); }, 20000));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->customer_label->text(), QStringLiteral("Nome corrigido"));
    EXPECT_EQ(w->keyboard().selected(), std::optional<qint64>(1));
    EXPECT_TRUE(late->is_selected());
    // The new orders built in the same turns are not busy.
    EXPECT_TRUE(card_of(*w, 31)->status_btn->isEnabled());
    EXPECT_FALSE(card_of(*w, 31)->unprinted_label()->isVisibleTo(card_of(*w, 31)));

    // The service answers: the card is free again.
    g_shop->release_stall();
    settle(*w);
    EXPECT_TRUE(card_of(*w, 1)->status_btn->isEnabled());
    expect_no_leftovers(*w);
}

} // namespace
