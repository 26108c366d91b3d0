// The board's poll planning over any order list: every record is built or
// skipped, each order shows in at most one column, highest id first, and
// only orders new to the board are accepted by themselves or ring.

#include "fuzz_support.h"
#include "ui/board/board_logic.h"

#include <QSet>
#include <set>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::bytes(data, size);
    const std::uint8_t flags = fuzz::take_byte(input);
    const bool auto_accept = flags & 1;
    QSet<qint64> known;
    // The low ids the board already knew, from the next byte's bits.
    const std::uint8_t known_bits = fuzz::take_byte(input);
    for (int i = 0; i < 8; ++i)
        if (known_bits & (1u << i)) known.insert(i);

    Json records = fuzz::answer(input);
    if (records.is_discarded()) return 0;
    if (records.is_object() && records.contains("orders")) records = std::move(records["orders"]);

    board::PollPlan plan;
    try {
        plan = board::plan_poll(known, records, auto_accept);
    } catch (const std::runtime_error&) {
        fuzz::check(!records.is_array() && !records.is_null(), "a list was refused as a whole");
        return 0;
    }
    if (records.is_array())
        fuzz::check(plan.skipped.size() + plan.orders.size() <= records.size(),
                    "more orders than records");
    fuzz::check(plan.columns.size() == constants::COLUMN_DEFS().size(), "one list per column");

    std::set<const Order*> shown;
    for (const auto& column : plan.columns) {
        for (std::size_t i = 0; i < column.size(); ++i) {
            fuzz::check(shown.insert(column[i].get()).second, "an order in two columns");
            fuzz::check(plan.orders.value(column[i]->id) == column[i], "a column shows a stale order");
            if (i > 0) fuzz::check(column[i - 1]->id >= column[i]->id, "a column out of order");
        }
    }
    for (const auto& order : plan.to_accept) {
        fuzz::check(!known.contains(order->id), "a known order accepted again");
        fuzz::check(order->status == QStringLiteral("accepted"), "an accepted order not moved");
        fuzz::check(auto_accept, "accepted with the setting off");
    }
    if (plan.ring) {
        bool any_new_pending = false;
        for (const auto& order : plan.orders.in_order())
            any_new_pending |= !known.contains(order->id) && order->status == QStringLiteral("pending");
        fuzz::check(any_new_pending, "a ring without a new pending order");
    }
    // The search never fails on what the board holds.
    const QString needle = QString::fromUtf8(input.data(), static_cast<qsizetype>(std::min<std::size_t>(input.size(), 8)));
    for (const auto& def : constants::COLUMN_DEFS()) (void)board::filter_column(plan.orders, def, needle);
    return 0;
}
