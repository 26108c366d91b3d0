// Order ids that are not positive integers the program can carry exactly
// (0, -5, 2^53 + 1, 2^63, fractions, padded texts) never reach the board:
// not shown, not accepted, counted in one warning per poll; the ids that do
// show on the card with the digits the service sent.

#include "support/board_shop.h"
#include "support/settle.h"
#include "support/window_test.h"

#include "api/client.h"
#include "api/models.h"
#include "ui/board/board_logic.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/main_window.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <map>
#include <mutex>
#include <set>

namespace {

using board_shop::g_shop;

Json with_id(Json record, const Json& id) {
    record["id"] = id;
    return record;
}

// A cash order for each id: all of them would be accepted by themselves.
Json cash_orders(const std::vector<Json>& ids) {
    Json list = Json::array();
    for (const Json& id : ids) list.push_back(with_id(order_record(1, "pending", "money"), id));
    return list;
}

const std::vector<Json>& bad_ids() {
    static const std::vector<Json> ids = {
        Json(0), Json(-5), Json(9007199254740993ULL), Json("007"), Json(12.5), Json(nullptr) /* absent below */,
    };
    return ids;
}

Json records_with_bad_ids() {
    Json list = cash_orders({Json(41), Json(9007199254740992LL), Json("77")});
    for (const Json& id : bad_ids()) {
        Json record = with_id(order_record(1, "pending", "money"), id);
        if (id.is_null()) record.erase("id");
        list.push_back(record);
    }
    return list;
}

TEST(PollPlanIds, RecordsWithoutAnOrderIdAreCountedAndLeftOut) {
    const board::PollPlan plan = board::plan_poll({}, records_with_bad_ids(), true);
    EXPECT_EQ(plan.orders.ids(), (QSet<qint64>{41, 9007199254740992LL, 77}));
    EXPECT_EQ(plan.bad_ids, bad_ids().size());
    EXPECT_TRUE(plan.skipped.empty());  // they were readable, only their id is not one
    std::set<qint64> accepted;
    for (const auto& o : plan.to_accept) accepted.insert(o->id);
    EXPECT_EQ(accepted, (std::set<qint64>{41, 9007199254740992LL, 77}));
    // An id the order model cannot convert at all (beyond 64 bits, a text
    // with a point) fails the record, which is skipped and logged as such.
    const board::PollPlan broken = board::plan_poll(
        {}, Json::array({with_id(order_record(1), 9223372036854775808ULL), with_id(order_record(2), "12.0")}),
        false);
    EXPECT_EQ(broken.skipped.size(), 2u);
    EXPECT_EQ(broken.bad_ids, 0u);
    EXPECT_TRUE(broken.orders.empty());
}

std::mutex g_log_mutex;
QStringList g_warnings;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtWarningMsg) return;
    std::lock_guard lock(g_log_mutex);
    g_warnings << message;
}

TEST(WindowIds, OnlyOrderIdsReachTheBoardAndOneWarningPerPollCountsTheRest) {
    window_test::forget_settings_and_prints();
    g_shop->reset();
    g_shop->set_orders(records_with_bad_ids());
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    {
        std::lock_guard lock(g_log_mutex);
        g_warnings.clear();
    }
    auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
    window_test::stop_poll_timers(*w);
    settle(*w);
    w->frame().auto_accept_checkbox->setChecked(true);
    for (int poll = 0; poll < 2; ++poll) {
        w->board_poll().poll();
        settle(*w);
    }
    const auto cards = [&] {
        std::map<qint64, OrderCard*> all;
        for (KanbanColumn* column : w->frame().columns)
            for (auto it = column->cards.begin(); it != column->cards.end(); ++it) all[it.key()] = it.value();
        return all;
    };
    // The shop still lists them as pending: "Novos" again at the second poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 3; }, 5000));
    settle(*w);
    qInstallMessageHandler(previous);

    // Shown: the three order ids, the largest with every digit.
    std::set<qint64> shown;
    for (const auto& [id, card] : cards()) shown.insert(id);
    EXPECT_EQ(shown, (std::set<qint64>{41, 77, 9007199254740992LL}));
    OrderCard* largest = cards()[9007199254740992LL];
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->number_label->text(), QStringLiteral("#9007199254740992"));

    // Accepted: those three only, each once.
    std::multiset<std::string> accepted;
    for (const auto& r : g_shop->requests_to("/tenant/orders/update-api")) accepted.insert(r.form.at("order_id"));
    EXPECT_EQ(accepted, (std::multiset<std::string>{"41", "77", "9007199254740992"}));

    // One warning per poll, naming the count.
    const QString expected = QStringLiteral("%1 pedido(s) ignorado(s): id que não é um número inteiro de 1 a "
                                            "9007199254740992")
                                 .arg(bad_ids().size());
    EXPECT_EQ(g_warnings.count(expected), 2) << g_warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
