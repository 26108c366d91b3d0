#pragma once

#include "api/json.h"
#include "api/models.h"
#include "utils/constants.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The board's decisions without widgets: what one poll of the order list
// means for the board, and which orders the search keeps. The main window
// wires these to its timers, its columns and the service client.
namespace board {

// Payment methods paid on delivery: only these may be accepted by themselves.
const QStringList& AUTO_ACCEPT_METHODS();

// The current orders by id, kept in the order their records came in the
// service's list ("map order"). A record with an id already present replaces
// that entry's order and keeps its place.
class OrderMap {
public:
    // `digest`, when not empty, is that of the record's bytes as received:
    // an Order is only reused for that very digest (see built_from).
    void insert(OrderPtr order, std::string digest = {});
    OrderPtr value(qint64 id) const;
    // The Order of `id` when it was built from a record of exactly `digest`
    // and its status is still the one the record gave; otherwise null.
    OrderPtr built_from(qint64 id, std::string_view digest) const;
    bool contains(qint64 id) const { return _index.count(id) != 0; }
    bool empty() const { return _orders.empty(); }
    std::size_t size() const { return _orders.size(); }
    void clear();
    QSet<qint64> ids() const;
    // In map order.
    const std::vector<OrderPtr>& in_order() const { return _orders; }

private:
    struct Source {
        std::string digest;
        OptText status; // as the record gave it
    };
    std::vector<OrderPtr> _orders;
    std::vector<Source> _sources;
    std::unordered_map<qint64, std::size_t> _index;
};

// A record the order model could not build.
struct SkippedRecord {
    std::size_t index = 0;  // position in the service's list
    QString error;
};

// What one poll of the order list means, given the ids the board knew when
// the poll began.
struct PollPlan {
    OrderMap orders;                        // the new map, statuses already adjusted
    std::vector<SkippedRecord> skipped;
    // Records whose id is not an order id (order_id_of): neither shown nor
    // accepted.
    std::size_t bad_ids = 0;
    std::vector<OrderPtr> to_accept;        // new, eligible: accept on the service
    // With automatic acceptance on: every order the list shows pending and
    // eligible, new or not, before the local statuses were adjusted.
    std::unordered_set<qint64> eligible;
    bool ring = false;                      // a new order is still waiting
    std::vector<qint64> arrived;            // the new orders' ids, in map order
    // One list per entry of COLUMN_DEFS, in that order, highest id first.
    std::vector<std::vector<OrderPtr>> columns;
};

// True when the order is shown in the column.
bool in_column(const Order& order, const constants::ColumnDef& column);

// The new, pending, unscheduled orders paid on delivery.
bool eligible_for_auto_accept(const Order& order);

// Builds the plan from the list of records: a record the order model cannot
// build is skipped, one whose id is not an order id is counted. Orders chosen
// for automatic acceptance get the local status "accepted" at once, so the
// board shows them in the kitchen before the service has answered.
PollPlan plan_poll(const QSet<qint64>& known_ids, const Json& records, bool auto_accept);

// The same against the map the board shows, with the records' digests (one
// string per record, or anything else when they are not known): a record
// whose digest is the one an Order of `shown` was built from gets that Order
// again, and is not read a second time.
PollPlan plan_poll(const OrderMap& shown, const Json& records, const Json& digests, bool auto_accept);

// The orders of the map that one column shows, highest id first.
std::vector<OrderPtr> column_orders(const OrderMap& orders, const constants::ColumnDef& column);

// True when a card built from `shown` shows everything a card built from
// `current` would: the same status, payment, schedule, customer, total,
// delivery method, courier and the times its age counts from. Otherwise the
// card is rebuilt.
bool card_shows_same(const Order& shown, const Order& current);

// Search text as the filter reads it: trimmed and lower-cased.
QString normalise_search(const QString& text);

// A text as the search compares names: NFKD, combining marks dropped, case
// folded ("Simões" and "SIMOES" both give "simoes").
QString fold_for_search(const QString& text);
// The digits of a search made only of 4 or more digits and the separators a
// phone number is written with ("(11) 9999-0000"); empty for any other.
QString phone_digits_of_search(const QString& needle);

// An order matches when its id in decimal equals the text, or its name or its
// non-empty order number contains it (case-insensitive, and again with both
// sides folded), or the text is a phone number's run of digits found in the
// customer's phone. `needle` is already normalised and non-empty.
bool matches_search(const Order& order, const QString& needle);

// The orders one column shows for a search text: all of them, highest id
// first, when the text is blank; otherwise the matching ones in map order.
std::vector<OrderPtr> filter_column(const OrderMap& orders, const constants::ColumnDef& column,
                                    const QString& search_text);

// Every column's orders through the search text, in COLUMN_DEFS order.
std::vector<std::vector<OrderPtr>> filter_columns(const OrderMap& orders, const QString& search_text);

// A JSON value read as a flag: booleans as they are, anything else by the
// emptiness rule.
bool json_flag(const Json& value);

// The first `count` characters of a text, counted as characters: a character
// outside the Basic Multilingual Plane (two UTF-16 units) is one, and is never
// cut in half.
QString first_characters(const QString& text, qsizetype count);

// The envelope's `success`: absent counts as false.
bool envelope_success(const Json& envelope);

// The envelope's `error` as text, or `fallback` when there is none.
QString envelope_error(const Json& envelope, const QString& fallback);

} // namespace board
