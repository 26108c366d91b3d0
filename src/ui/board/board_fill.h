#pragma once

#include "api/models.h"

#include <QMap>
#include <QObject>
#include <QTimer>
#include <cstddef>
#include <vector>

class KanbanColumn;

namespace board {

// One column's cards from top to bottom, each as the Order it was built from.
using CardStack = std::vector<OrderPtr>;

// The stack a column shows once it is filled with `list` (its orders, as the
// board lists them): the cards of orders that keep their stage stay where they
// are, each built again in place when something it shows changed; the rest of
// the list follows below them, in list order. A kept card keeps the Order it
// was built from.
CardStack filled_stack(const CardStack& shown, const std::vector<OrderPtr>& list);

// How many cards a column builds when filled with `list`, given the Orders
// its cards were built from (by order id): one for each order without a card,
// in another stage, or with something shown changed.
std::size_t cards_to_build(const QMap<qint64, OrderPtr>& built, const std::vector<OrderPtr>& list);

// Up to this many new cards (a poll's handful of new orders, a search on a
// small board) are built at once, as a fill always was: 20 to 25 ms here.
inline constexpr std::size_t FILL_AT_ONCE_CARDS = 8;
// A larger fill builds cards for about this long per turn of the event loop.
inline constexpr int FILL_TURN_MS = 12;

} // namespace board

// Makes the board's columns show the stacks of a fill, top to bottom (the
// board's order is decided before, see card_order.h): a card built from the
// same Order moves to its place, any other is built. A fill that builds many
// cards (the first poll of a busy shift, a search cleared on a full board)
// builds them over several turns of the event loop, the top rows of every
// column first, so that the window keeps answering meanwhile; the counts and
// the removal of the cards that go are there at once. A fill that arrives
// while one is under way takes its place.
class BoardFill : public QObject {
    Q_OBJECT
public:
    // The columns in COLUMN_DEFS order.
    BoardFill(std::vector<KanbanColumn*> columns, QObject* parent);

    // One stack per column, in COLUMN_DEFS order; a missing one empties its
    // column. `finished` follows, at once or after the last turn.
    void fill(const std::vector<std::vector<OrderPtr>>& lists);
    // Cards of the last fill are still to be built.
    bool under_way() const { return _under_way; }
    // Whether the last fill that finished changed the board: a fill of the
    // stacks the columns already show builds, moves and removes nothing.
    bool changed() const { return _changed; }

    // For benchmarks and tests: how many new cards are built at once, and how
    // long a turn builds (0: one card a turn).
    void set_at_once_cards(std::size_t cards) { _at_once_cards = cards; }
    void set_turn_ms(int ms) { _turn_ms = ms; }
    // While held, a fill under way stops after the turn it is in; a newer
    // fill still takes its place and builds its first turn.
    void hold(bool held);

signals:
    // A turn put new cards on the board; more are to come.
    void cards_added();
    // The columns show the last fill entirely.
    void finished();

private:
    void _turn();
    void _drop_cards_not_wanted();

    std::vector<KanbanColumn*> _columns;
    std::vector<board::CardStack> _wanted;  // what the columns show once the fill ends
    bool _under_way = false;
    bool _held = false;
    bool _changed = true;
    std::size_t _at_once_cards = board::FILL_AT_ONCE_CARDS;
    int _turn_ms = board::FILL_TURN_MS;
    QTimer _next_turn;
};
