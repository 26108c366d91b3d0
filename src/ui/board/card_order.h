#pragma once

#include "api/models.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_logic.h"
#include "utils/constants.h"

#include <QSet>
#include <QString>
#include <QVariant>
#include <vector>

// The order of the cards in a column, and the board as it stands without a
// search. Plain decisions: the columns only show what these say.
namespace board {

// How a column orders its cards. Arrival: cards stay where they are and a new
// one goes below them (the first fill of a run, highest id first). The other
// two sort by the order's creation, whatever came when.
enum class CardOrder { Arrival, NewestFirst, OldestFirst };

// The choice is stored under constants::KEY_BOARD_ORDER.
// Any other stored value (none, an old or hand-edited one) reads as Arrival.
CardOrder card_order_from_setting(const QVariant& value);
QString card_order_setting(CardOrder order);
// The choice in the settings store now.
CardOrder stored_card_order();

// The stack a column shows without a search once filled with `list` (its
// orders, highest id first, as a poll lists them), given the stack it shows
// now. A card that shows the same keeps the Order it was built from, so it
// moves, or stays, and is never built again.
CardStack arranged_stack(const CardStack& shown, const std::vector<OrderPtr>& list, CardOrder order);

// The board's columns as they stand without a search. Every fill, by a poll
// or by the search, goes through here, so clearing a search gives each
// column back exactly the order it had without it.
class BoardStacks {
public:
    // One list per entry of COLUMN_DEFS; a missing list empties its column.
    void fill(const std::vector<std::vector<OrderPtr>>& lists, CardOrder order);
    // The map's orders by column (a status changed in place moves the order).
    void fill(const OrderMap& orders, CardOrder order);
    void clear() { _stacks.clear(); }
    const std::vector<CardStack>& stacks() const { return _stacks; }

    // What the columns show for a search text: the stacks' orders that match
    // it, in stack order; every order for a blank text.
    std::vector<std::vector<OrderPtr>> through_search(const QString& search_text) const;
    // How many of `arrived` are on the board and hidden by the search text.
    std::size_t hidden(const QSet<qint64>& arrived, const QString& search_text) const;

private:
    std::vector<CardStack> _stacks;
};

} // namespace board
