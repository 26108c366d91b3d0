// The automatic acceptances of a flood: one list with 10,000 pending cash
// orders. They wait by id, at most four go to the service at a time, an
// order that is no longer pending at its turn is skipped, the operator's own
// action does not wait behind the flood, the board shows every order and the
// chime rings once.

#include "support/board_shop.h"
#include "support/settle.h"
#include "support/window_test.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/board/kanban_column.h"
#include "ui/main_window.h"
#include "ui/shift/auto_accept_queue.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <map>
#include <set>
#include <string>

namespace {

using board_shop::g_shop;

// ------------------------------------------------------------ the queue alone

// A sender that holds every request until the test ends it.
struct HeldRequests {
    std::vector<qint64> sent;
    std::map<qint64, std::function<void()>> open;

    AutoAcceptQueue::Send sender() {
        return [this](qint64 id, std::function<void()> finished) {
            sent.push_back(id);
            open[id] = std::move(finished);
        };
    }
    void finish(qint64 id) {
        auto done = std::move(open.at(id));
        open.erase(id);
        done();
    }
};

std::unordered_set<qint64> ids_from(qint64 first, qint64 last) {
    std::unordered_set<qint64> ids;
    for (qint64 id = first; id <= last; ++id) ids.insert(id);
    return ids;
}

std::vector<qint64> range(qint64 first, qint64 last) {
    std::vector<qint64> ids;
    for (qint64 id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

TEST(AutoAcceptQueue, FourAtATimeTheNextAsOneEnds) {
    HeldRequests requests;
    AutoAcceptQueue queue(requests.sender(), nullptr);
    queue.set_eligible(ids_from(1, 10));
    queue.add(range(1, 10));
    EXPECT_EQ(requests.sent, range(1, 4));
    EXPECT_EQ(queue.in_flight(), 4);
    EXPECT_EQ(queue.waiting(), 6u);

    requests.finish(2);
    EXPECT_EQ(requests.sent, (std::vector<qint64>{1, 2, 3, 4, 5}));
    requests.finish(1);
    requests.finish(3);
    EXPECT_EQ(requests.sent, range(1, 7));
    EXPECT_EQ(queue.in_flight(), 4);
    while (!requests.open.empty()) requests.finish(requests.open.begin()->first);
    EXPECT_EQ(requests.sent, range(1, 10));
    EXPECT_EQ(queue.peak_in_flight(), AutoAcceptQueue::MAX_IN_FLIGHT);
    EXPECT_EQ(queue.in_flight(), 0);
    EXPECT_EQ(queue.waiting(), 0u);
}

TEST(AutoAcceptQueue, AnOrderNoLongerPendingAndEligibleAtItsTurnIsSkipped) {
    HeldRequests requests;
    AutoAcceptQueue queue(requests.sender(), nullptr);
    queue.set_eligible(ids_from(1, 8));
    queue.add(range(1, 8));
    // The next poll: 5 and 7 were accepted by the operator (or cancelled),
    // 6 is still pending; 8 is gone from the list.
    queue.set_eligible({1, 2, 3, 4, 6});
    while (!requests.open.empty()) requests.finish(requests.open.begin()->first);
    EXPECT_EQ(requests.sent, (std::vector<qint64>{1, 2, 3, 4, 6}));
    EXPECT_EQ(queue.skipped(), 3u);
    EXPECT_EQ(queue.waiting(), 0u);
}

TEST(AutoAcceptQueue, AnIdWaitsOnceAndAHoldStopsTheSendingUntilResumed) {
    HeldRequests requests;
    bool held = true;
    AutoAcceptQueue queue(requests.sender(), [&] { return held; });
    queue.set_eligible(ids_from(1, 3));
    queue.add({1, 2});
    queue.add({2, 3, 1});
    EXPECT_TRUE(requests.sent.empty());
    EXPECT_EQ(queue.waiting(), 3u);
    held = false;
    queue.resume();
    EXPECT_EQ(requests.sent, (std::vector<qint64>{1, 2, 3}));
}

TEST(AutoAcceptQueue, ARequestThatEndsAtOnceLetsTheNextOneGo) {
    std::vector<qint64> sent;
    AutoAcceptQueue queue([&](qint64 id, std::function<void()> finished) {
        sent.push_back(id);
        finished();
    }, nullptr);
    queue.set_eligible(ids_from(1, 9));
    queue.add(range(1, 9));
    EXPECT_EQ(sent, range(1, 9));
    EXPECT_EQ(queue.peak_in_flight(), 1);
}

// ------------------------------------------------------------ a flood on the real window

constexpr int FLOOD = 10000;
constexpr qint64 PIX_IDS[] = {20001, 20002, 20003};

Json flood(int accepted_up_to = 0) {
    Json list = Json::array();
    for (int id = 1; id <= FLOOD; ++id)
        list.push_back(order_record(id, id <= accepted_up_to ? "accepted" : "pending", "money"));
    for (qint64 id : PIX_IDS) list.push_back(order_record(static_cast<int>(id), "pending", "pix"));
    return list;
}

std::vector<std::string> accepted_ids() {
    std::vector<std::string> ids;
    for (const auto& r : g_shop->requests_to("/tenant/orders/update-api"))
        if (r.form.count("status") && r.form.at("status") == "accepted") ids.push_back(r.form.at("order_id"));
    return ids;
}

// The orders the columns' badges count.
int counted_on_board(MainWindow& w) {
    int n = 0;
    for (KanbanColumn* column : w.frame().columns) n += column->badge->text().toInt();
    return n;
}

TEST(AutoAcceptFlood, TenThousandCashOrdersAtMostFourInFlightAndTheBoardShowsThemAll) {
    window_test::forget_settings_and_prints();
    g_shop->reset();
    g_shop->set_orders(flood());
    const int plays_before = count_lines(board_shop::g_paplay_log);
    auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
    window_test::stop_poll_timers(*w);
    settle(*w);
    w->frame().auto_accept_checkbox->setChecked(true);
    AutoAcceptQueue& queue = w->board_poll().accept_queue();
    // Ten thousand cards take minutes to build; the counts are there at once,
    // and the cards themselves are the board fill's own tests' concern.
    w->board_fill().hold(true);

    // Runs the loop until `done`, checking the bound at every turn of it.
    int most_in_lane = 0;
    const auto run_until = [&](const std::function<bool()>& done, int at_most_ms) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            most_in_lane = std::max(most_in_lane, w->runner().pending(ApiRunner::Lane::Action));
            if (clock.elapsed() > at_most_ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    };

    w->board_poll().poll();
    ASSERT_TRUE(run_until([&] { return accepted_ids().size() >= 40; }, 60000));
    EXPECT_LE(queue.in_flight(), AutoAcceptQueue::MAX_IN_FLIGHT);
    EXPECT_GT(queue.waiting(), static_cast<std::size_t>(FLOOD - 100));

    // The operator accepts a pix order: it waits behind at most the four
    // acceptances already handed over, not behind the thousands waiting.
    const std::size_t before_click = accepted_ids().size();
    w->card_actions().accept(w->shift().orders.value(PIX_IDS[0]));
    ASSERT_TRUE(run_until([&] {
        const auto ids = accepted_ids();
        return std::find(ids.begin(), ids.end(), std::to_string(PIX_IDS[0])) != ids.end();
    }, 30000));
    const auto after_click = accepted_ids();
    const auto at = std::find(after_click.begin(), after_click.end(), std::to_string(PIX_IDS[0]));
    EXPECT_LE(static_cast<std::size_t>(at - after_click.begin()) - before_click,
              static_cast<std::size_t>(AutoAcceptQueue::MAX_IN_FLIGHT));

    // The board counts every order, in "Novos" as the list says since the
    // operator's poll, the thousands included.
    EXPECT_EQ(counted_on_board(*w), FLOOD + static_cast<int>(std::size(PIX_IDS)));
    EXPECT_EQ(w->shift().orders.size(), FLOOD + std::size(PIX_IDS));

    // The shop now says 1..9000 were accepted elsewhere: at their turn they
    // are skipped; 9001..10000 still go out, each once.
    g_shop->set_orders(flood(9000));
    ASSERT_TRUE(run_until([&] { return !w->board_poll().in_flight(); }, 30000));
    w->board_poll().poll();
    ASSERT_TRUE(run_until([&] { return !w->board_poll().in_flight(); }, 30000));
    // Handed over before this poll's answer: at most four, still to arrive.
    const std::size_t sent_before = accepted_ids().size();
    ASSERT_TRUE(run_until([&] { return queue.waiting() == 0 && queue.in_flight() == 0; }, 120000));
    ASSERT_TRUE(run_until([&] { return w->runner().is_idle(); }, 30000));

    const auto ids = accepted_ids();
    std::map<std::string, int> times;
    for (const auto& id : ids) ++times[id];
    for (const auto& [id, n] : times) EXPECT_EQ(n, 1) << "#" << id;
    for (int id = 9001; id <= FLOOD; ++id) EXPECT_EQ(times[std::to_string(id)], 1) << "#" << id;
    // After the second poll only the ones still pending went out, besides
    // those already handed over when it came.
    std::size_t late = 0;
    for (std::size_t i = sent_before; i < ids.size(); ++i)
        if (std::stoll(ids[i]) <= 9000) ++late;
    EXPECT_LE(late, static_cast<std::size_t>(AutoAcceptQueue::MAX_IN_FLIGHT));
    EXPECT_GT(queue.skipped(), 8000u);
    EXPECT_EQ(w->frame().columns.value("kitchen")->badge->text(), QStringLiteral("9000"));
    EXPECT_EQ(counted_on_board(*w), FLOOD + static_cast<int>(std::size(PIX_IDS)));

    EXPECT_LE(most_in_lane, AutoAcceptQueue::MAX_IN_FLIGHT + 1);  // the acceptances and the operator's one
    EXPECT_LE(queue.peak_in_flight(), AutoAcceptQueue::MAX_IN_FLIGHT);
    // One chime, for the first poll's pix orders.
    EXPECT_EQ(count_lines(board_shop::g_paplay_log) - plays_before, 1);
}

} // namespace
