/*
 * Turns the service's list of orders into what the board shows, rings for and accepts, and picks
 * each column's orders for a search text. Both plan_poll forms run the same two steps:
 * read_records fills the plan's OrderMap, then plan_rest compares it with the known ids, adjusts
 * statuses and deals the orders into columns. The second step walks the map the first has filled,
 * so they cannot be swapped. Orders are held by shared pointer, so a status set in plan_rest shows
 * through the map, the columns and the accept list alike. The search functions read an OrderMap
 * without changing it.
 */
#include "ui/board/board_logic.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>

namespace board {

const QStringList& AUTO_ACCEPT_METHODS() {
    static const QStringList methods = {
        QStringLiteral("money"),          QStringLiteral("credit"),
        QStringLiteral("debit"),          QStringLiteral("credit_delivery"),
        QStringLiteral("debit_delivery"), QStringLiteral("meal_alelo"),
        QStringLiteral("meal_sodexo"),    QStringLiteral("meal_ticket"),
        QStringLiteral("meal_vr"),        QStringLiteral("meal_ben"),
        QStringLiteral("meal_caju"),
    };
    return methods;
}

// The two vectors run in parallel and _index holds an id's position in both, so a change to one
// has to be made to the other. Entries are not removed singly, which keeps the stored positions
// valid.
void OrderMap::insert(OrderPtr order, std::string digest) {
    // The id and the status are read before the pointer is moved from; afterwards it is null.
    const qint64 id = order->id;
    Source source{std::move(digest), order->status};
    auto it = _index.find(id);
    if (it != _index.end()) {
        _orders[it->second] = std::move(order);
        _sources[it->second] = std::move(source);
        return;
    }
    _index.emplace(id, _orders.size());
    _orders.push_back(std::move(order));
    _sources.push_back(std::move(source));
}

OrderPtr OrderMap::built_from(qint64 id, std::string_view digest) const {
    auto it = _index.find(id);
    // An empty digest means the record's bytes were not known, so it must not match an entry that
    // was also stored without one.
    if (it == _index.end() || digest.empty()) return nullptr;
    const Source& source = _sources[it->second];
    const OrderPtr& order = _orders[it->second];
    // An automatic acceptance changes the status here before the service
    // does: such an Order is built again from the record.
    if (source.digest != digest || order->status != source.status) return nullptr;
    return order;
}

OrderPtr OrderMap::value(qint64 id) const {
    auto it = _index.find(id);
    return it == _index.end() ? nullptr : _orders[it->second];
}

void OrderMap::clear() {
    _orders.clear();
    _sources.clear();
    _index.clear();
}

QSet<qint64> OrderMap::ids() const {
    QSet<qint64> result;
    result.reserve(static_cast<qsizetype>(_orders.size()));
    for (const auto& o : _orders) result.insert(o->id);
    return result;
}

bool in_column(const Order& order, const constants::ColumnDef& column) {
    // An order without a status belongs to no column.
    return order.status.has_value() && column.statuses.contains(*order.status);
}

bool eligible_for_auto_accept(const Order& order) {
    // A missing status compares unequal to the text, and a missing payment method is ruled out
    // before it is dereferenced.
    return order.status == QStringLiteral("pending") && !order.is_scheduled &&
           order.payment_method.has_value() &&
           AUTO_ACCEPT_METHODS().contains(*order.payment_method);
}

namespace {
void sort_highest_first(std::vector<OrderPtr>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const OrderPtr& a, const OrderPtr& b) { return a->id > b->id; });
}
} // namespace

namespace {

// The record's id as the model reads it, for the plain forms only.
std::optional<qint64> record_id(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find("id");
    if (it == record.end()) return std::nullopt;
    // Unsigned comes first because is_number_integer is true for such values too; one above the
    // qint64 maximum, such as 9223372036854775808, would otherwise turn negative.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(u);
    }
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_string()) return parse_integer_text(it->get_ref<const std::string&>());
    // A fraction, boolean or null gives no id here, so read_records sends the record through the
    // full reading.
    return std::nullopt;
}

void read_records(PollPlan& plan, const Json& records, const OrderMap* shown, const Json& digests) {
    if (!records.is_array()) {
        // Null counts as an empty list. Any other non-array leaves plan_poll as an exception,
        // since this is outside the per-record try below.
        if (!records.is_null()) throw std::runtime_error("lista de pedidos em formato inesperado");
        return;
    }
    // Digests are paired with records by position, so a list of another length is ignored as a
    // whole and each record is read in full.
    const bool with_digests = shown && digests.is_array() && digests.size() == records.size();
    for (std::size_t index = 0; index < records.size(); ++index) {
        const Json& record = records[index];
        // Stays empty when no usable digest came, and built_from then does not hand this Order out
        // on a later poll.
        std::string digest;
        if (with_digests && digests[index].is_string()) {
            digest = digests[index].get_ref<const std::string&>();
            const auto id = record_id(record);
            // A reused Order is stored under the same digest again, so the next poll can reuse it
            // in turn.
            if (OrderPtr same = id ? shown->built_from(*id, digest) : nullptr) {
                plan.orders.insert(std::move(same), std::move(digest));
                continue;
            }
        }
        // An unreadable record costs only itself: its error is noted with its position and the
        // loop goes on.
        try {
            auto order = std::make_shared<Order>(Order::from_dict(record));
            const auto id = record.find("id");
            if (id == record.end() || !order_id_of(*id))
                ++plan.bad_ids;
            else
                plan.orders.insert(std::move(order), std::move(digest));
        } catch (const std::exception& e) {
            plan.skipped.push_back({index, QString::fromUtf8(e.what())});
        }
    }
}

// Declared ahead because both plan_poll forms call it before its definition.
void plan_rest(PollPlan& plan, const QSet<qint64>& known_ids, bool auto_accept);

} // namespace

PollPlan plan_poll(const QSet<qint64>& known_ids, const Json& records, bool auto_accept) {
    PollPlan plan;
    read_records(plan, records, nullptr, Json());
    plan_rest(plan, known_ids, auto_accept);
    return plan;
}

PollPlan plan_poll(const OrderMap& shown, const Json& records, const Json& digests, bool auto_accept) {
    PollPlan plan;
    read_records(plan, records, &shown, digests);
    plan_rest(plan, shown.ids(), auto_accept);
    return plan;
}

namespace {

// With automatic acceptance on, a new pending, unscheduled order paid by "money" enters eligible,
// arrived and to_accept and ends up "accepted", while a new pending scheduled one enters arrived
// and rings. An order already known can add to eligible but is neither accepted nor rung for
// again.
void plan_rest(PollPlan& plan, const QSet<qint64>& known_ids, bool auto_accept) {
    for (const auto& order : plan.orders.in_order()) {
        // Tested before the status becomes "accepted" below, after which the same test would fail.
        if (auto_accept && eligible_for_auto_accept(*order)) plan.eligible.insert(order->id);
        if (known_ids.contains(order->id)) continue;
        plan.arrived.push_back(order->id);
        if (auto_accept && eligible_for_auto_accept(*order)) {
            // This writes to the shared Order but not to the status OrderMap noted at insert. The
            // mismatch makes built_from return null on the next poll, even for the same digest.
            order->status = QStringLiteral("accepted");
            plan.to_accept.push_back(order);
        } else if (order->status == QStringLiteral("pending")) {
            plan.ring = true;
        }
    }

    // Runs after the loop so that an order just set to "accepted" is placed by that status and not
    // by "pending".
    for (const auto& def : constants::COLUMN_DEFS())
        plan.columns.push_back(column_orders(plan.orders, def));
}

} // namespace

std::vector<OrderPtr> column_orders(const OrderMap& orders, const constants::ColumnDef& column) {
    std::vector<OrderPtr> list;
    for (const auto& o : orders.in_order())
        if (in_column(*o, column)) list.push_back(o);
    sort_highest_first(list);
    return list;
}

bool card_shows_same(const Order& shown, const Order& current) {
    // An Order kept from the last poll is the same at once.
    if (&shown == &current) return true;
    // A field the card displays has to be compared here, or a change to it alone would leave the
    // old card in place.
    return shown.id == current.id && shown.status == current.status &&
           shown.payment_status == current.payment_status &&
           shown.payment_method == current.payment_method &&
           shown.is_scheduled == current.is_scheduled &&
           shown.scheduled_formatted == current.scheduled_formatted &&
           shown.customer_name == current.customer_name &&
           shown.total == current.total &&
           shown.delivery_method == current.delivery_method &&
           shown.deliveryman_name == current.deliveryman_name &&
           shown.created_at == current.created_at &&
           // the kitchen's age counts from it
           shown.accepted_at == current.accepted_at;
}

QString normalise_search(const QString& text) { return text.trimmed().toLower(); }

QString fold_for_search(const QString& text) {
    // NFKD splits "õ" into "o" and a combining tilde, which the loop then drops. Categories are
    // read one UTF-16 unit at a time, so both halves of a surrogate pair are kept.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar ch : decomposed) {
        const auto category = ch.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
            category != QChar::Mark_Enclosing)
            kept.append(ch);
    }
    return kept.toCaseFolded();
}

// "(11) 9999" gives "119999"; "12a45" gives nothing because of the letter, and "123" gives nothing
// because three digits are too few.
QString phone_digits_of_search(const QString& needle) {
    static const QString separators = QStringLiteral(" -().+/");
    QString digits;
    for (const QChar ch : needle) {
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            digits.append(ch);
        else if (!separators.contains(ch))
            return {};
    }
    return digits.size() >= 4 ? digits : QString();
}

namespace {
// Skips other characters where phone_digits_of_search rejects the whole text: a stored "+55 11
// 9999-0000" gives "551199990000".
QString digits_of(const QString& text) {
    QString digits;
    for (const QChar ch : text)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) digits.append(ch);
    return digits;
}
} // namespace

bool matches_search(const Order& order, const QString& needle) {
    // The id has to match whole: by this test "12" finds order 12 but not order 120.
    if (QString::number(order.id) == needle) return true;
    const bool numbered = order.order_number && !order.order_number->isEmpty();
    if (order.customer_name && order.customer_name->toLower().contains(needle)) return true;
    if (numbered && order.order_number->toLower().contains(needle)) return true;
    // "simoes" finds "Simões", "JOSE" finds "José".
    const QString folded = fold_for_search(needle);
    // A needle made only of combining marks folds to nothing, and an empty string is contained in
    // every text.
    if (!folded.isEmpty()) {
        if (order.customer_name && fold_for_search(*order.customer_name).contains(folded)) return true;
        if (numbered && fold_for_search(*order.order_number).contains(folded)) return true;
    }
    const QString digits = phone_digits_of_search(needle);
    return !digits.isEmpty() && order.customer_phone && digits_of(*order.customer_phone).contains(digits);
}

std::vector<OrderPtr> filter_column(const OrderMap& orders, const constants::ColumnDef& column,
                                    const QString& search_text) {
    const QString needle = normalise_search(search_text);
    // Has to come before matches_search, which would find an empty needle in any customer name.
    if (needle.isEmpty()) return column_orders(orders, column);
    std::vector<OrderPtr> list;
    for (const auto& o : orders.in_order())
        if (in_column(*o, column) && matches_search(*o, needle)) list.push_back(o);
    return list;
}

std::vector<std::vector<OrderPtr>> filter_columns(const OrderMap& orders, const QString& search_text) {
    std::vector<std::vector<OrderPtr>> lists;
    for (const auto& def : constants::COLUMN_DEFS())
        lists.push_back(filter_column(orders, def, search_text));
    return lists;
}

bool json_flag(const Json& value) { return !json_is_empty(value); }

QString first_characters(const QString& text, qsizetype count) {
    qsizetype units = 0;
    // For "a😀b" and a count of 2, units goes from 0 to 1 to 3, so the pair stays whole. A lone
    // surrogate counts as one character, and a count of zero or less gives an empty text.
    for (qsizetype taken = 0; taken < count && units < text.size(); ++taken) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}

bool envelope_success(const Json& envelope) {
    if (!envelope.is_object()) return false;
    auto it = envelope.find("success");
    return it != envelope.end() && json_flag(*it);
}

QString envelope_error(const Json& envelope, const QString& fallback) {
    if (!envelope.is_object()) return fallback;
    auto it = envelope.find("error");
    if (it == envelope.end()) return fallback;
    const QString text = json_text(*it);
    // An error that is present but reads as empty text is treated like a missing one.
    return text.isEmpty() ? fallback : text;
}

} // namespace board
