/*
 * Turns lists of orders into one stack of cards per column and keeps the stacks between fills.
 * Both fills end in one pass that hands each column's new list, with the stack it held before, to
 * arranged_stack, which leaves arrival order to filled_stack or sorts by creation. The search
 * functions only read the stacks, so searching never changes the kept order.
 */
#include "ui/board/card_order.h"

#include "ui/board/order_age.h"
#include "utils/constants.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace board {

namespace {

struct Setting {
    CardOrder order;
    const char* text;
};
// Read in both directions, so an order without a row here would be stored as "arrival" and lost on
// the next read.
constexpr Setting SETTINGS[] = {
    {CardOrder::Arrival, "arrival"},
    {CardOrder::NewestFirst, "newest_first"},
    {CardOrder::OldestFirst, "oldest_first"},
};

// The list sorted by the orders' creation; orders whose creation cannot be
// read go last. Ties by id, in the same direction.
std::vector<OrderPtr> by_creation(const std::vector<OrderPtr>& list, bool newest_first) {
    // Each creation text is parsed once here, not on every comparison of the sort.
    struct Keyed {
        std::optional<QDateTime> created;
        OrderPtr order;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(list.size());
    for (const auto& order : list) keyed.push_back({parse_server_time(order->created_at), order});
    std::stable_sort(keyed.begin(), keyed.end(), [newest_first](const Keyed& a, const Keyed& b) {
        // Tested before the direction, so unreadable dates go last whether newest or oldest come
        // first.
        if (a.created.has_value() != b.created.has_value()) return a.created.has_value();
        if (a.created && *a.created != *b.created)
            return newest_first ? *a.created > *b.created : *a.created < *b.created;
        // Reached with equal times or with none on either side: ids 4 and 6 give 6, 4 for newest
        // first and 4, 6 for oldest first.
        return newest_first ? a.order->id > b.order->id : a.order->id < b.order->id;
    });
    std::vector<OrderPtr> sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed) sorted.push_back(std::move(k.order));
    return sorted;
}

} // namespace

CardOrder card_order_from_setting(const QVariant& value) {
    const QString text = value.toString();
    for (const Setting& s : SETTINGS)
        if (text == QLatin1String(s.text)) return s.order;
    return CardOrder::Arrival;
}

QString card_order_setting(CardOrder order) {
    for (const Setting& s : SETTINGS)
        if (s.order == order) return QString::fromLatin1(s.text);
    return QStringLiteral("arrival");
}

CardOrder stored_card_order() {
    return card_order_from_setting(constants::open_settings()->value(constants::KEY_BOARD_ORDER));
}

CardStack arranged_stack(const CardStack& shown, const std::vector<OrderPtr>& list, CardOrder order) {
    if (order == CardOrder::Arrival) return filled_stack(shown, list);
    // Points into `shown`, which must stay unchanged until the loop below is done.
    std::unordered_map<qint64, const OrderPtr*> built;
    built.reserve(shown.size());
    for (const auto& card : shown) built.emplace(card->id, &card);
    CardStack stack = by_creation(list, order == CardOrder::NewestFirst);
    for (OrderPtr& entry : stack) {
        const auto it = built.find(entry->id);
        // The place comes from the new list, the Order from the old stack; a card that would look
        // different keeps the new Order.
        if (it != built.end() && card_shows_same(**it->second, *entry)) entry = *it->second;
    }
    return stack;
}

void BoardStacks::fill(const std::vector<std::vector<OrderPtr>>& lists, CardOrder order) {
    static const std::vector<OrderPtr> none;
    const std::size_t columns = constants::COLUMN_DEFS().size();
    std::vector<CardStack> stacks;
    stacks.reserve(columns);
    for (std::size_t i = 0; i < columns; ++i)
        stacks.push_back(arranged_stack(i < _stacks.size() ? _stacks[i] : none,
                                        i < lists.size() ? lists[i] : none, order));
    // Replaced only now, because each column's arrangement above reads its previous stack.
    _stacks = std::move(stacks);
}

void BoardStacks::fill(const OrderMap& orders, CardOrder order) {
    std::vector<std::vector<OrderPtr>> lists;
    // Lists follow COLUMN_DEFS, since the other fill matches list to column by index.
    for (const auto& def : constants::COLUMN_DEFS()) lists.push_back(column_orders(orders, def));
    fill(lists, order);
}

std::vector<std::vector<OrderPtr>> BoardStacks::through_search(const QString& search_text) const {
    const QString needle = normalise_search(search_text);
    if (needle.isEmpty()) return _stacks;
    std::vector<std::vector<OrderPtr>> lists;
    lists.reserve(_stacks.size());
    for (const CardStack& stack : _stacks) {
        std::vector<OrderPtr> shown;
        for (const auto& order : stack)
            if (matches_search(*order, needle)) shown.push_back(order);
        lists.push_back(std::move(shown));
    }
    return lists;
}

std::size_t BoardStacks::hidden(const QSet<qint64>& arrived, const QString& search_text) const {
    const QString needle = normalise_search(search_text);
    if (needle.isEmpty() || arrived.isEmpty()) return 0;
    std::size_t count = 0;
    for (const CardStack& stack : _stacks)
        for (const auto& order : stack)
            if (arrived.contains(order->id) && !matches_search(*order, needle)) ++count;
    return count;
}

} // namespace board
