// The board's order and the search that finds: the card order choice by
// tables and through the real window (kept after polls, searches and a
// restart, cards moved and never built again), the folded search, and the
// notice of new orders a search hides.

#include "support/board_shop.h"
#include "support/settle.h"
#include "support/window_test.h"

#include "api/client.h"
#include "api/models.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_logic.h"
#include "ui/board/card_order.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/dialogs/preferences_dialog.h"
#include "ui/main_window.h"
#include "ui/shift/board_poll.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <map>

namespace {

using board::CardOrder;
using board_shop::g_shop;

// Each call parses a separate Order, so two records with equal content still give different
// pointers. The tests rely on that to tell a kept Order from a new one.
OrderPtr make_order(const Json& record) { return std::make_shared<Order>(Order::from_dict(record)); }

// An order placed at `created` ("HH:MM" on 2026-01-01), or at an unreadable time.
Json placed(int id, const char* created, const std::string& status = "pending",
            const std::string& name = "Cliente") {
    // The record's default name, "Cliente", is also what the window tests search for when a search
    // has to match every order.
    Json r = order_record(id, status, "pix", name);
    const std::string when = created;
    // Both conditions matter: "ontem" is also five characters long, but its third is not a colon,
    // so it goes in unchanged as an unreadable time. "10:05" becomes "2026-01-01 10:05:00".
    r["created_at"] = when.size() == 5 && when[2] == ':' ? "2026-01-01 " + when + ":00" : when;
    return r;
}

std::vector<qint64> ids_of(const std::vector<OrderPtr>& list) {
    std::vector<qint64> ids;
    for (const auto& o : list) ids.push_back(o->id);
    return ids;
}

// ------------------------------------------------------------ the rule

TEST(CardOrderRule, TheStoredChoiceAndAnythingElse) {
    // Matching is exact: a different case, an unknown word, an empty or missing value and a number
    // all fall back to Arrival.
    const std::pair<QVariant, CardOrder> cases[] = {
        {QStringLiteral("arrival"), CardOrder::Arrival},
        {QStringLiteral("newest_first"), CardOrder::NewestFirst},
        {QStringLiteral("oldest_first"), CardOrder::OldestFirst},
        {QVariant(), CardOrder::Arrival},
        {QStringLiteral(""), CardOrder::Arrival},
        {QStringLiteral("Newest_First"), CardOrder::Arrival},
        {QStringLiteral("por_id"), CardOrder::Arrival},
        {3, CardOrder::Arrival},
    };
    for (const auto& [stored, order] : cases) {
        EXPECT_EQ(board::card_order_from_setting(stored), order) << stored.toString().toStdString();
        // The choice must survive being written and read back. For the fallback rows this checks
        // that Arrival's own stored text reads as Arrival.
        EXPECT_EQ(board::card_order_from_setting(board::card_order_setting(order)), order);
    }
    // The key's text is pinned because a choice saved under it would no longer be found if it
    // changed.
    EXPECT_EQ(constants::KEY_BOARD_ORDER, QStringLiteral("board/order"));
}

TEST(CardOrderRule, ArrivalKeepsPlacesTheOthersSortByCreation) {
    // Shown: 5 (10:05), 3 (10:03); listed now highest id first, as a poll does.
    const OrderPtr five = make_order(placed(5, "10:05")), three = make_order(placed(3, "10:03"));
    const board::CardStack shown = {five, three};
    // Orders 5 and 3 appear here as new objects with the same content as the shown ones, so the
    // pointer checks below can tell which copy was used.
    const std::vector<OrderPtr> list = {
        make_order(placed(9, "09:00")),  make_order(placed(7, "10:30")), make_order(placed(6, "10:03")),
        make_order(placed(5, "10:05")),  make_order(placed(4, "ontem")), make_order(placed(3, "10:03")),
        make_order(placed(2, "ontem")),
    };
    struct Case {
        CardOrder order;
        std::vector<qint64> ids;
    };
    // Orders 6 and 3 share 10:03: the higher id leads with newest first, the lower with oldest
    // first. The two results are not mirror images, because the unreadable 4 and 2 stay at the end
    // in both and only swap between themselves.
    const Case cases[] = {
        {CardOrder::Arrival, {5, 3, 9, 7, 6, 4, 2}},       // kept ones first, the rest below in list order
        {CardOrder::NewestFirst, {7, 5, 6, 3, 9, 4, 2}},   // ties by id; unreadable times last
        {CardOrder::OldestFirst, {9, 3, 6, 5, 7, 2, 4}},
    };
    for (const Case& c : cases) {
        const board::CardStack stack = board::arranged_stack(shown, list, c.order);
        EXPECT_EQ(ids_of(stack), c.ids) << board::card_order_setting(c.order).toStdString();
        // A card that shows the same keeps the Order it was built from.
        for (const auto& o : stack) {
            if (o->id == 5) {
                // Comparing shared pointers compares addresses, so this fails if the equal copy
                // from the list replaced the shown Order.
                EXPECT_EQ(o, five);
            } else if (o->id == 3) {
                EXPECT_EQ(o, three);
            }
        }
    }
    // Something shown changed: the new Order, so the card is built again.
    std::vector<OrderPtr> renamed = list;
    // Index 3 holds order 5. Its id and time stay as they were, so the name is the only difference
    // that can make the new Order win.
    renamed[3] = make_order(placed(5, "10:05", "pending", "Outro nome"));
    for (CardOrder order : {CardOrder::Arrival, CardOrder::NewestFirst, CardOrder::OldestFirst})
        for (const auto& o : board::arranged_stack(shown, renamed, order)) {
            // The check runs for all three choices, since keeping or replacing an Order must not
            // depend on how the stack is sorted.
            if (o->id == 5) {
                EXPECT_EQ(o, renamed[3]);
            }
        }
}

TEST(Search, FoldsAccentsAndCaseAndFindsPhoneDigits) {
    board::OrderMap map;
    map.insert(make_order(order_record(1, "pending", "pix", "Ana Simões")));
    map.insert(make_order(order_record(2, "pending", "pix", "JOSÉ CONCEIÇÃO")));
    Json phoned = order_record(3, "pending", "pix", "Bruno");
    phoned["customer_phone"] = "(11) 98765-4321";
    map.insert(make_order(phoned));
    Json numbered = order_record(4, "pending", "pix", "Carla");
    numbered["order_number"] = "Ação-77";
    map.insert(make_order(numbered));
    // The name holds the single character "ﬁ", which folding turns into the two letters "fi"; that
    // is how typing "fina" finds it.
    Json ligature = order_record(5, "pending", "pix", "Loja ﬁna");
    // Without a phone this order must stay out of the default phone's results below, and the null
    // must not upset the search.
    ligature["customer_phone"] = nullptr;
    map.insert(make_order(ligature));

    const auto& pending = constants::COLUMN_DEFS().front();
    struct Case {
        QString text;
        std::vector<qint64> ids;
    };
    // Order 3's phone is 11987654321 once reduced to digits, so "8765-4321" is looked up as
    // 87654321 and matches inside it. "432" is in there too but is too short to count, and the
    // letter in "x4321" rules out a phone search altogether.
    const Case cases[] = {
        {"simoes", {1}},
        {"SIMOES", {1}},
        {"Simões", {1}},
        {"jose conceicao", {2}},
        {"josé", {2}},
        {"acao", {4}},
        {"fina", {5}},
        {"98765", {3}},
        {"8765-4321", {3}},
        {"(11) 98765", {3}},
        {"4321", {3}},
        {"432", {}},           // three digits: no phone search
        {"x4321", {}},         // not a phone number
        {"11999990000", {1, 2, 4}},  // the other orders' default phone
        {"3", {3}},            // the id still matches exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::vector<qint64> found = ids_of(board::filter_column(map, pending, c.text));
        // Only which orders match is under test here, so the ids are sorted to keep the map's own
        // order out of the comparison.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.ids);
    }
    EXPECT_EQ(board::fold_for_search(QStringLiteral("Ação ÇÃ ﬁ")), QStringLiteral("acao ca fi"));
    EXPECT_EQ(board::phone_digits_of_search(QStringLiteral("(11) 9876-5432")), QStringLiteral("1198765432"));
    // An empty result means the text is not to be tried as a phone: "123" has too few digits, and
    // "rua 1234" has enough but also contains letters.
    EXPECT_TRUE(board::phone_digits_of_search(QStringLiteral("123")).isEmpty());
    EXPECT_TRUE(board::phone_digits_of_search(QStringLiteral("rua 1234")).isEmpty());
}

// ------------------------------------------------------------ the window

class BoardOrder : public ::testing::Test {
protected:
    // The settings and the shop outlive a single test, so both are reset before each one;
    // otherwise a stored order choice or old orders would leak into the next.
    void SetUp() override {
        window_test::forget_settings_and_prints();
        g_shop->reset();
    }
    // Writes the choice straight to the settings, as if an earlier run had saved it. Call it
    // before make_window(), so that the window starts with the choice in place.
    static void store_order(const char* value) {
        auto settings = constants::open_settings();
        settings->setValue(constants::KEY_BOARD_ORDER, QString::fromLatin1(value));
        settings->sync();
    }
    std::unique_ptr<MainWindow> make_window() {
        auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        // With the timers stopped, the board takes in new orders when a test calls poll(), so each
        // expectation knows which list it is looking at.
        window_test::stop_poll_timers(*w);
        settle(*w);
        return w;
    }
    // Polls once and settles before returning, so that the caller can check the columns straight
    // away.
    static void poll(MainWindow& w) {
        w.board_poll().poll();
        settle(w);
    }
    // Reads the ids from the cards' places in the layout, which is what the user sees. The key
    // must name an existing column, because value() gives a null pointer for an unknown one and it
    // is used at once.
    static std::vector<qint64> column(MainWindow& w, const QString& key) {
        std::vector<qint64> ids;
        for (auto* card : w.frame().columns.value(key)->cards_in_layout_order()) ids.push_back(card->order->id);
        return ids;
    }
    // Gathers the cards of all columns by order id. Two such snapshots show whether a card was
    // moved, keeping its pointer, or built again. The window still owns the cards, so a snapshot
    // must not be used after the window is gone.
    static std::map<qint64, OrderCard*> cards(MainWindow& w) {
        std::map<qint64, OrderCard*> all;
        for (auto* c : std::as_const(w.frame().columns))
            for (auto it = c->cards.constBegin(); it != c->cards.constEnd(); ++it) all[it.key()] = it.value();
        return all;
    }
};

TEST_F(BoardOrder, AsTheyCameANewOrderGoesBelowAndASearchClearedGivesTheOrderBack) {
    g_shop->set_orders(Json::array({placed(3, "10:03"), placed(1, "10:01")}));
    auto w = make_window();
    poll(*w);
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{3, 1}));
    g_shop->set_orders(Json::array({placed(3, "10:03"), placed(1, "10:01"), placed(8, "10:08")}));
    poll(*w);
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{3, 1, 8})) << "as they came: at the bottom";

    const auto before = cards(*w);
    w->frame().search_input->setText(QStringLiteral("1"));
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{1}));
    w->frame().search_input->clear();
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{3, 1, 8}));
    // Card 1 is the one compared because it alone stayed on show during the search; nothing is
    // claimed about the cards of 3 and 8.
    EXPECT_EQ(cards(*w).at(1), before.at(1)) << "the card that matched was moved, not built again";
}

TEST_F(BoardOrder, NewestFirstIsKeptAfterEveryPollSearchAndRestart) {
    store_order("newest_first");
    // Ids and times disagree on purpose: by time, newest first, the result is 1, 3, 2, which
    // sorting by id in either direction cannot produce.
    g_shop->set_orders(Json::array({placed(1, "10:30"), placed(2, "10:10"), placed(3, "10:20")}));
    auto w = make_window();
    poll(*w);
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{1, 3, 2}));

    const auto built = cards(*w);
    g_shop->set_orders(Json::array({placed(1, "10:30"), placed(2, "10:10"), placed(3, "10:20"), placed(4, "10:40"),
                                    placed(5, "10:00")}));
    poll(*w);
    // Order 4 (10:40) goes to the top and 5 (10:00) to the bottom. As they came, both would have
    // landed below the three already there.
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{4, 1, 3, 2, 5}));
    for (qint64 id : {1, 2, 3}) EXPECT_EQ(cards(*w).at(id), built.at(id)) << id << " moved, not built again";

    w->frame().search_input->setText(QStringLiteral("cliente"));
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{4, 1, 3, 2, 5}));
    w->frame().search_input->setText(QStringLiteral("4"));
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{4}));
    w->frame().search_input->clear();
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{4, 1, 3, 2, 5}));

    // A stage change lands at its place in the next column too.
    g_shop->set_orders(Json::array({placed(1, "10:30", "accepted"), placed(2, "10:10"), placed(3, "10:20", "accepted"),
                                    placed(4, "10:40"), placed(5, "10:00", "accepted")}));
    poll(*w);
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{4, 2}));
    // By creation time 1 (10:30) leads, then 3 (10:20) and 5 (10:00), although all three entered
    // this column in the same poll.
    EXPECT_EQ(column(*w, "kitchen"), (std::vector<qint64>{1, 3, 5}));

    // The first window is destroyed before the next is built, so the second has only the stored
    // setting and the shop's list to work from.
    w.reset();
    auto again = make_window();
    poll(*again);
    EXPECT_EQ(column(*again, "pending"), (std::vector<qint64>{4, 2})) << "after a restart";
    EXPECT_EQ(column(*again, "kitchen"), (std::vector<qint64>{1, 3, 5}));
}

TEST_F(BoardOrder, ANewChoiceAppliesAtOnceMovingTheCards) {
    g_shop->set_orders(Json::array({placed(1, "10:30"), placed(2, "10:10"), placed(3, "10:20"),
                                    placed(4, "10:15", "accepted"), placed(5, "10:05", "accepted")}));
    auto w = make_window();
    poll(*w);
    // No choice is stored, so the first poll fills the column in list order, highest id first,
    // whatever the creation times are.
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{3, 2, 1}));
    const auto built = cards(*w);
    // Emptied here so that whatever is recorded by the check below can only come from changing the
    // order.
    g_shop->clear_requests();

    w->set_card_order(CardOrder::OldestFirst);
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{2, 3, 1}));
    EXPECT_EQ(column(*w, "kitchen"), (std::vector<qint64>{5, 4}));
    w->set_card_order(CardOrder::NewestFirst);
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{1, 3, 2}));
    EXPECT_EQ(column(*w, "kitchen"), (std::vector<qint64>{4, 5}));
    // Comparing the whole maps covers ids and pointers together, so a card lost or added would
    // fail here as well.
    EXPECT_EQ(cards(*w), built) << "every card moved, none built again";
    EXPECT_TRUE(g_shop->requests().empty()) << "nothing asked of the service";

    // Under a search the choice applies to what it shows, and after it.
    w->frame().search_input->setText(QStringLiteral("cliente"));
    w->set_card_order(CardOrder::OldestFirst);
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{2, 3, 1}));
    w->frame().search_input->clear();
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{2, 3, 1}));

    // Back to as they came: the order in place stays, a new order goes below.
    w->set_card_order(CardOrder::Arrival);
    g_shop->set_orders(Json::array({placed(1, "10:30"), placed(2, "10:10"), placed(3, "10:20"), placed(6, "09:00"),
                                    placed(4, "10:15", "accepted"), placed(5, "10:05", "accepted")}));
    poll(*w);
    // Order 6 was created first of all, at 09:00, so oldest first would have put it on top. Its
    // place at the bottom shows that sorting has stopped, while 2, 3, 1 remains from the previous
    // choice.
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{2, 3, 1, 6}));
}

TEST_F(BoardOrder, ChosenInPreferencesItAppliesOnSave) {
    g_shop->set_orders(Json::array({placed(1, "10:30"), placed(2, "10:10"), placed(3, "10:20")}));
    auto w = make_window();
    poll(*w);
    ASSERT_EQ(column(*w, "pending"), (std::vector<qint64>{3, 2, 1}));

    // The dialog is modal: it is answered from inside its own event loop.
    bool answered = false;
    // This must be queued before the button is clicked, because click() does not return until the
    // dialog has closed.
    QTimer::singleShot(0, w.get(), [&] {
        auto* dialog = qobject_cast<PreferencesDialog*>(QApplication::activeModalWidget());
        // A failed ASSERT inside the lambda leaves only the lambda. The flag then stays false, and
        // the check after the click stops the test itself.
        ASSERT_NE(dialog, nullptr);
        // The entry is looked up by its stored value, so the test does not depend on the wording
        // or position of the choices.
        dialog->order_combo->setCurrentIndex(dialog->order_combo->findData(QStringLiteral("newest_first")));
        dialog->save_btn->click();
        answered = true;
    });
    w->frame().preferences_btn->click();
    ASSERT_TRUE(answered);
    // There is no poll between saving and this check, so the new order has to come from the save
    // itself.
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{1, 3, 2})) << "applied on \"Salvar\"";
    EXPECT_EQ(constants::open_settings()->value(constants::KEY_BOARD_ORDER).toString(),
              QStringLiteral("newest_first"));
}

// ------------------------------------------------------------ the notice

TEST_F(BoardOrder, NewOrdersASearchHidesAreCountedAndAClickClearsTheSearch) {
    g_shop->set_orders(Json::array({placed(1, "10:00", "pending", "Ana Lima"), placed(2, "10:01", "pending", "Bruno")}));
    auto w = make_window();
    poll(*w);
    QPushButton* notice = w->frame().search_notice;
    ASSERT_NE(notice, nullptr);
    // isVisibleTo() tells whether the notice would show if the window did. Plain isVisible() would
    // be false for any window not on screen, and make_window() does not call show().
    EXPECT_FALSE(notice->isVisibleTo(w.get()));

    w->frame().search_input->setText(QStringLiteral("ana"));
    EXPECT_FALSE(notice->isVisibleTo(w.get())) << "nothing new yet";
    // Two new orders hidden by the search, one shown by it.
    g_shop->set_orders(Json::array({placed(1, "10:00", "pending", "Ana Lima"), placed(2, "10:01", "pending", "Bruno"),
                                    placed(3, "10:02", "pending", "Carla"), placed(4, "10:03", "pending", "Mariana"),
                                    placed(5, "10:04", "accepted", "Davi")}));
    poll(*w);
    // "Mariana" contains "ana", so order 4 passes the search and joins below order 1.
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{1, 4}));
    EXPECT_TRUE(notice->isVisibleTo(w.get()));
    // The two counted are 3 (Carla) and 5 (Davi), so the kitchen column counts too. Bruno is
    // hidden as well but was on the board before the search, so he is left out.
    EXPECT_EQ(notice->text(), QStringLiteral("● 2 pedido(s) novo(s) fora da busca"));
    EXPECT_TRUE(notice->styleSheet().contains(QStringLiteral("color: #f59e0b")));

    // Another search that shows one of them counts one fewer.
    w->frame().search_input->setText(QStringLiteral("ar"));
    // "ar" is in both "Mariana" and "Carla". Card 4 was already showing and keeps its place, 3
    // joins below it, and only Davi is left to count.
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{4, 3}));
    EXPECT_EQ(notice->text(), QStringLiteral("● 1 pedido(s) novo(s) fora da busca"));

    notice->click();
    EXPECT_TRUE(w->frame().search_input->text().isEmpty());
    EXPECT_FALSE(notice->isVisibleTo(w.get()));
    // Orders 2 and 1 return to the places they had before the search, with the new ones below
    // them.
    EXPECT_EQ(column(*w, "pending"), (std::vector<qint64>{2, 1, 4, 3}));
    EXPECT_EQ(column(*w, "kitchen"), (std::vector<qint64>{5}));

    // A new search starts counting afresh.
    w->frame().search_input->setText(QStringLiteral("ana"));
    // This search hides Carla and Davi again, but they were on show once the last one was cleared,
    // so they no longer count as new.
    EXPECT_FALSE(notice->isVisibleTo(w.get()));
}

} // namespace
