// The decisions that keep an order from waiting unseen, by tables without a
// window: the cards' ages, the repeating chime, the printer's health and the
// board's keys. The window's side is in test_attention_window.cpp; this file
// holds the process set-up of both.

#include "support/board_shop.h"

#include "api/models.h"
#include "ui/board/board_keyboard.h"
#include "ui/board/order_age.h"
#include "ui/shift/print_health.h"

#include <gtest/gtest.h>

#include <QApplication>

// Set up by main() for the window tests.
BoardShop* g_attention_shop = nullptr;
// Path of the file to which the recording sound player adds its lines; the window tests count them
// to learn how many chimes have rung.
QString g_attention_paplay_log;

// Readable failures for texts.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Turns a literal in the server's form, such as "2026-01-01 12:00:00", into a date-time. The
// parser's result is dereferenced without a check, so pass only text that it can read; the rows
// with unreadable times go through age_view instead.
QDateTime at(const char* text) {
    return *board::parse_server_time(QString::fromLatin1(text));
}

// ------------------------------------------------------------ ages

TEST(OrderAge, TextInWholeMinutesThenHoursAndMinutes) {
    // From 60 minutes on, the text splits into hours and a remainder padded to two digits: 65 is 1
    // * 60 + 5, hence "1 h 05", while the hours are not padded.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 min"},    {1, "1 min"},    {12, "12 min"},   {59, "59 min"},
        {60, "1 h 00"},  {65, "1 h 05"},  {125, "2 h 05"},  {600, "10 h 00"},
    };
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(board::age_text(minutes), QString::fromUtf8(text)) << minutes;
}

// The table holds the minute on each side of a change, because a threshold belongs to the later
// colour: a pending order is amber from 5 and red from 10, an accepted one or one in preparation
// from 20 and 30. The other statuses stay grey at 90 minutes, and so does a missing status.
TEST(OrderAge, ColourByStatusAtEachThreshold) {
    struct Case {
        OptText status;
        qint64 minutes;
        QString color;
    };
    const QString grey = board::AGE_MUTED, amber = board::AGE_AMBER, red = board::AGE_RED;
    const Case cases[] = {
        {QStringLiteral("pending"), 0, grey},      {QStringLiteral("pending"), 4, grey},
        {QStringLiteral("pending"), 5, amber},     {QStringLiteral("pending"), 9, amber},
        {QStringLiteral("pending"), 10, red},      {QStringLiteral("pending"), 300, red},
        {QStringLiteral("accepted"), 19, grey},    {QStringLiteral("accepted"), 20, amber},
        {QStringLiteral("accepted"), 29, amber},   {QStringLiteral("accepted"), 30, red},
        {QStringLiteral("preparation"), 19, grey}, {QStringLiteral("preparation"), 20, amber},
        {QStringLiteral("preparation"), 30, red},  {QStringLiteral("ready"), 90, grey},
        {QStringLiteral("delivery"), 90, grey},    {QStringLiteral("completed"), 90, grey},
        {std::nullopt, 90, grey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(board::age_color(c.status, c.minutes), c.color)
            << c.status.value_or("null").toStdString() << " " << c.minutes;
}

// Ages are cut down to whole minutes: 11:59:01 is 59 s before noon and gives "0 min", 10:54:59 is
// 65 min 1 s before and gives "1 h 05". A creation time ahead of now counts as 0 instead of going
// negative. A "T" separator, a fraction of a second or a day that does not exist makes the time
// unreadable, and then no age is shown.
TEST(OrderAge, ViewNeedsAServerDateTime) {
    const QDateTime now = at("2026-01-01 12:00:00");
    struct Case {
        OptText created_at;
        bool shown;
        const char* text;
    };
    const Case cases[] = {
        {QStringLiteral("2026-01-01 11:59:01"), true, "0 min"},
        {QStringLiteral("2026-01-01 11:59:00"), true, "1 min"},
        {QStringLiteral("2026-01-01 12:03:00"), true, "0 min"},  // clocks a little apart
        {QStringLiteral("2026-01-01 10:54:59"), true, "1 h 05"},
        {QStringLiteral("2025-12-31 23:50:00"), true, "12 h 10"},
        {std::nullopt, false, ""},
        {QStringLiteral(""), false, ""},
        {QStringLiteral("2026-01-01T11:00:00"), false, ""},
        {QStringLiteral("2026-01-01 11:00:00.5"), false, ""},
        {QStringLiteral("2026-02-30 11:00:00"), false, ""},
    };
    for (const Case& c : cases) {
        Order order;
        // A ready order is aged from its creation, so created_at alone decides the outcome of each
        // row.
        order.status = QStringLiteral("ready");
        order.created_at = c.created_at;
        const board::AgeView view = board::age_view(order, now);
        EXPECT_EQ(view.shown, c.shown) << c.created_at.value_or("null").toStdString();
        EXPECT_EQ(view.text, QString::fromUtf8(c.text)) << c.created_at.value_or("null").toStdString();
    }
}

// The acceptance time counts only in the statuses "accepted" and "preparation". Pending, ready and
// delivery rows carry one too and still show 46 minutes from the creation, which is red for a
// pending order and muted for the other two.
TEST(OrderAge, InTheKitchenTheAgeCountsFromTheAcceptance) {
    // Placed 46 minutes ago, accepted 2 minutes ago.
    const QDateTime now = at("2026-01-01 12:00:00");
    struct Case {
        const char* status;
        OptText accepted_at;
        const char* text;
        QString color;
    };
    const Case cases[] = {
        {"accepted", QStringLiteral("2026-01-01 11:58:00"), "2 min", board::AGE_MUTED},
        {"preparation", QStringLiteral("2026-01-01 11:58:00"), "2 min", board::AGE_MUTED},
        {"preparation", QStringLiteral("2026-01-01 11:25:00"), "35 min", board::AGE_RED},
        {"accepted", std::nullopt, "46 min", board::AGE_RED},          // no acceptance time: creation
        {"accepted", QStringLiteral(""), "46 min", board::AGE_RED},
        {"accepted", QStringLiteral("11:58"), "46 min", board::AGE_RED},  // unreadable: creation
        {"pending", QStringLiteral("2026-01-01 11:58:00"), "46 min", board::AGE_RED},
        {"ready", QStringLiteral("2026-01-01 11:58:00"), "46 min", board::AGE_MUTED},
        {"delivery", QStringLiteral("2026-01-01 11:58:00"), "46 min", board::AGE_MUTED},
    };
    for (const Case& c : cases) {
        // Names the row in a failure of any of the three expectations below.
        SCOPED_TRACE(std::string(c.status) + " " + c.accepted_at.value_or("null").toStdString());
        Order order;
        order.status = QString::fromLatin1(c.status);
        // 46 minutes before now, past the 30 that turn a kitchen order red, so a wrong choice of
        // starting time changes both text and colour.
        order.created_at = QStringLiteral("2026-01-01 11:14:00");
        order.accepted_at = c.accepted_at;
        const board::AgeView view = board::age_view(order, now);
        EXPECT_TRUE(view.shown);
        EXPECT_EQ(view.text, QString::fromUtf8(c.text));
        EXPECT_EQ(view.color, c.color);
    }
    // Accepted, its creation unreadable: the acceptance alone gives the age.
    Order order;
    order.status = QStringLiteral("accepted");
    order.accepted_at = QStringLiteral("2026-01-01 11:50:00");
    EXPECT_EQ(board::age_view(order, now).text, QStringLiteral("10 min"));
}

// The offset is the server's time minus the local time at the moment of the answer: 09:10 against
// 09:00 gives 600 s, or 600,000 ms. now() adds it to whatever local time it is given.
TEST(OrderAge, ServerClockKeepsTheLastOffsetWhenAnAnswerHasNone) {
    board::ServerClock server;
    const QDateTime local(QDate(2026, 1, 1), QTime(9, 0));
    EXPECT_EQ(server.now(local), board::wall_clock(local));  // none yet: the local clock

    server.sync(QStringLiteral("2026-01-01 09:10:00"), local);
    EXPECT_EQ(server.offset_ms(), 600'000);
    EXPECT_EQ(server.now(local.addSecs(30)), at("2026-01-01 09:10:30"));

    // The local time passed here is an hour later, so working out the offset again from the old
    // 09:10 would give minus 50 minutes and fail the check below.
    for (const OptText& none : {OptText(), OptText(QStringLiteral("")), OptText(QStringLiteral("ontem"))})
        server.sync(none, local.addSecs(3600));
    EXPECT_EQ(server.offset_ms(), 600'000);

    // A readable answer replaces the offset, also with a negative one when the server is behind:
    // 08:59 against 09:00 is minus 60 s.
    server.sync(QStringLiteral("2026-01-01 08:59:00"), local);
    EXPECT_EQ(server.offset_ms(), -60'000);
}

// ------------------------------------------------------------ repeating chime

TEST(RepeatAlert, WaitingOrdersArePendingForAMinuteOrMore) {
    const QDateTime now = at("2026-01-01 12:00:00");
    auto order = [](const char* status, const char* created) {
        auto o = std::make_shared<Order>();
        o->status = QString::fromLatin1(status);
        o->created_at = QString::fromLatin1(created);
        return o;
    };
    using board::RepeatAlert;
    EXPECT_FALSE(RepeatAlert::has_waiting_order({}, now));
    // 59 s old, one second short of the full minute that the next line reaches.
    EXPECT_FALSE(RepeatAlert::has_waiting_order({order("pending", "2026-01-01 11:59:01")}, now));
    EXPECT_TRUE(RepeatAlert::has_waiting_order({order("pending", "2026-01-01 11:59:00")}, now));
    // Neither order counts: the first is old but no longer pending, the second is pending but has
    // no readable creation time to measure from.
    EXPECT_FALSE(RepeatAlert::has_waiting_order(
        {order("accepted", "2026-01-01 11:00:00"), order("pending", "sem data")}, now));
    // One order that qualifies is enough, even behind one that does not.
    EXPECT_TRUE(RepeatAlert::has_waiting_order(
        {order("ready", "2026-01-01 11:00:00"), order("pending", "2026-01-01 11:30:00")}, now));
}

// The steps share one RepeatAlert and build on each other, so their order matters. The first
// repeat needs no earlier chime and rings at 32; the next is due at 62. The poll's chime at 80
// restarts the count, which moves the following one from 92 to 110.
TEST(RepeatAlert, RingsEveryThirtySecondsAndNeverCloserToAnyChime) {
    struct Step {
        int t;         // seconds on the local clock
        bool enabled;
        bool waiting;
        bool poll_chime;  // the poll's new-order chime, before the check
        bool rings;
    };
    const Step steps[] = {
        {0, false, true, false, false},   // off
        {30, false, true, false, false},
        {31, true, false, false, false},  // on, nothing waits
        {32, true, true, false, true},    // the first repeat
        {40, true, true, false, false},
        {61, true, true, false, false},
        {62, true, true, false, true},    // 30 s later
        {80, true, true, true, false},    // a new order rang at 80
        {92, true, true, false, false},   // not 30 s after that chime
        {110, true, true, false, true},
        {140, true, false, false, false}, // accepted: silence
        {200, true, true, false, true},   // a new one waits long enough
    };
    board::RepeatAlert alert;
    const QDateTime start(QDate(2026, 1, 1), QTime(12, 0));
    for (const Step& s : steps) {
        const QDateTime now = start.addSecs(s.t);
        // Reported before the check, as the check must already count the poll's chime: at 80 the
        // last repeat is only 18 s old, but at 92 it is this chime that keeps the alert silent.
        if (s.poll_chime) alert.chimed(now);
        const bool due = alert.due(s.enabled, s.waiting, now);
        EXPECT_EQ(due, s.rings) << "t=" << s.t;
        // The ring is reported back, since the next 30 s are counted from it.
        if (due) alert.chimed(now);
    }
}

// ------------------------------------------------------------ printer health

TEST(PrintHealth, StatusAndBadgesFollowTheOutcomes) {
    using Kind = PrintObserver::Kind;
    // The clock below captures this variable by reference, so assigning to it moves the time that
    // PrintHealth sees.
    QDateTime now(QDate(2026, 1, 1), QTime(19, 42));
    PrintHealth health([&] { return now; });
    const PrintHealth::Status none{};
    const PrintHealth::Status ready{QStringLiteral("● Impressora pronta"), QStringLiteral("#10b981"), {}};

    EXPECT_EQ(health.status(true), none);  // nothing tried yet
    health.print_failed(Kind::Automatic, 7, QStringLiteral("fila parada"));
    EXPECT_EQ(health.status(true), (PrintHealth::Status{QStringLiteral("● Falha na impressão — 19:42"),
                                                        QStringLiteral("#ef4444"),
                                                        QStringLiteral("fila parada")}));
    // The failure is hidden, not forgotten: asking again with a printer chosen still shows it
    // further down.
    EXPECT_EQ(health.status(false), none);  // no printer chosen: nothing
    EXPECT_TRUE(health.unprinted(7));

    // A run of failures keeps the time of its first one and the latest reason.
    now = now.addSecs(300);
    // It is 19:47 by now, yet the line keeps 19:42; only the reason changes.
    health.print_failed(Kind::Automatic, 8, QStringLiteral("sem papel"));
    EXPECT_EQ(health.status(true).text, QStringLiteral("● Falha na impressão — 19:42"));
    EXPECT_EQ(health.status(true).tool_tip, QStringLiteral("sem papel"));

    // Failed reprints and test pages have their own boxes: the line is unchanged.
    health.print_failed(Kind::Reprint, 9, QStringLiteral("x"));
    // A test page belongs to no order, hence no id.
    health.print_failed(Kind::TestPage, std::nullopt, QStringLiteral("y"));
    EXPECT_EQ(health.status(true).tool_tip, QStringLiteral("sem papel"));
    EXPECT_FALSE(health.unprinted(9));

    // A test page that works shows the printer ready; the badges stay until
    // their orders print.
    health.print_succeeded(Kind::TestPage, std::nullopt);
    EXPECT_EQ(health.status(true), ready);
    EXPECT_EQ(health.unprinted_ids(), (QSet<qint64>{7, 8}));
    // Any successful print of the order removes its badge, a reprint as well as an automatic one.
    health.print_succeeded(Kind::Reprint, 7);
    health.print_succeeded(Kind::Automatic, 8);
    EXPECT_TRUE(health.unprinted_ids().isEmpty());

    // A new run of failures starts at its own time.
    now = now.addSecs(3600);
    // The success above ended the earlier run, so the time is new: 19:42 plus 300 s and 3600 s is
    // 20:47.
    health.print_failed(Kind::Automatic, 10, QStringLiteral("z"));
    EXPECT_EQ(health.status(true).text, QStringLiteral("● Falha na impressão — 20:47"));

    // Another printer: nothing known of it yet; the order still waits for its ticket.
    health.printer_changed();
    EXPECT_EQ(health.status(true), none);
    EXPECT_TRUE(health.unprinted(10));
}

// ------------------------------------------------------------ keyboard

TEST(BoardKeys, SelectionMovesBetweenCardsAndColumns) {
    using board::Move;
    // Novos: 3, 2, 1 | Cozinha: empty | Pronto: 9 | Em Rota: 20, 21
    const board::CardGrid grid = {{3, 2, 1}, {}, {9}, {20, 21}};
    struct Case {
        std::optional<qint64> from;
        Move move;
        std::optional<qint64> to;
    };
    // With no selection, or with an id that is not on the board such as 4242, any key tried here
    // picks the first card. Right from 2 passes over the empty column to 9, and a move past an
    // edge stays where it is.
    const Case cases[] = {
        {std::nullopt, Move::Down, 3}, {std::nullopt, Move::Left, 3}, {4242, Move::Up, 3},
        {3, Move::Up, 3},              {3, Move::Down, 2},            {1, Move::Down, 1},
        {2, Move::Up, 3},              {2, Move::Right, 9},           {1, Move::Right, 9},
        {9, Move::Right, 20},          {21, Move::Left, 9},           {9, Move::Left, 3},
        {3, Move::Left, 3},            {21, Move::Right, 21},         {20, Move::Down, 21},
    };
    for (const Case& c : cases)
        EXPECT_EQ(board::move_selection(grid, c.from, c.move), c.to)
            << c.from.value_or(-1) << " move " << static_cast<int>(c.move);

    // With no card at all there is nothing to select, so the result is empty.
    EXPECT_EQ(board::move_selection({{}, {}}, std::nullopt, Move::Down), std::nullopt);
    EXPECT_EQ(board::kept_selection(grid, 9), std::optional<qint64>(9));
    // An order that has left the board loses the selection; no neighbour takes it over.
    EXPECT_EQ(board::kept_selection(grid, 5), std::nullopt);
    EXPECT_EQ(board::kept_selection(grid, std::nullopt), std::nullopt);
}

TEST(BoardKeys, EveryActionHasAKeyAndTheCardNamesItsOwn) {
    using board::KeyAction;
    const QString tip = board::card_shortcuts_tool_tip();
    // The list is written out by hand, so a new action is checked only once it is added here.
    for (KeyAction action : {KeyAction::Refresh, KeyAction::FocusSearch, KeyAction::ClearSearch,
                             KeyAction::SelectUp, KeyAction::SelectDown, KeyAction::SelectLeft,
                             KeyAction::SelectRight, KeyAction::PressStatus, KeyAction::Details,
                             KeyAction::Reprint, KeyAction::Cancel}) {
        const QString label = board::key_label(action);
        // Stops the test here, because an empty label would reduce the search below to a lone
        // colon.
        ASSERT_FALSE(label.isEmpty()) << static_cast<int>(action);
        // Refresh and the two search keys act on the whole board and must not appear in the card's
        // tip; the window tests look for them on the refresh button and the search field.
        const bool card_key = action != KeyAction::Refresh && action != KeyAction::FocusSearch &&
                              action != KeyAction::ClearSearch;
        EXPECT_EQ(tip.contains(label + QLatin1Char(':')), card_key) << label.toStdString();
    }
    // No key is bound twice.
    for (std::size_t i = 0; i < board::KEY_BINDINGS().size(); ++i)
        for (std::size_t j = i + 1; j < board::KEY_BINDINGS().size(); ++j)
            EXPECT_NE(board::KEY_BINDINGS()[i].keys, board::KEY_BINDINGS()[j].keys);
}

} // namespace

// The shop is declared before the application and so outlives it. The two globals must be filled
// before the tests run, because the window fixture uses the shop in its SetUp.
int main(int argc, char** argv) {
    BoardShop shop;
    // The window tests hold a reference to this pointer, not a copy, so they see the value set
    // here.
    g_attention_shop = &shop;
    g_attention_paplay_log = prepare_board_process(shop);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result is kept so that the shop can be stopped before the process returns it.
    const int rc = RUN_ALL_TESTS();
    shop.stop();
    return rc;
}
