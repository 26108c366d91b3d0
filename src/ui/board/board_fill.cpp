/*
 * Brings the board's columns to a requested set of cards, in one go or spread over several turns
 * of the event loop. A fill first compares the request with what the columns hold, then does
 * nothing, builds at once, or stores the wanted stacks and works them off turn by turn through a
 * zero timer. The wanted stacks and the under-way and held flags are the state these steps share.
 * The free functions work on Orders alone, without touching a widget.
 */
#include "ui/board/board_fill.h"

#include "ui/board/board_logic.h"
#include "ui/board/kanban_column.h"

#include <QElapsedTimer>
#include <QSet>
#include <algorithm>
#include <unordered_map>

namespace board {

// Walks the shown cards first, then appends the listed orders not kept. With 1, 2, 3 shown and 4,
// 3, 1 listed, all in unchanged stages, 1 and 3 stay in shown order and 4 follows: 1, 3, 4.
CardStack filled_stack(const CardStack& shown, const std::vector<OrderPtr>& list) {
    std::unordered_map<qint64, const OrderPtr*> listed;
    listed.reserve(list.size());
    for (const auto& order : list) listed.emplace(order->id, &order);

    CardStack stack;
    stack.reserve(list.size());
    QSet<qint64> kept;
    for (const OrderPtr& card : shown) {
        const auto it = listed.find(card->id);
        // Gone, or moved to another stage: a moved card goes below the others.
        if (it == listed.end() || (*it->second)->status != card->status) continue;
        const OrderPtr& now = *it->second;
        stack.push_back(card_shows_same(*card, *now) ? card : now);
        kept.insert(card->id);
    }
    for (const auto& order : list)
        if (!kept.contains(order->id)) stack.push_back(order);
    return stack;
}

std::size_t cards_to_build(const QMap<qint64, OrderPtr>& built, const std::vector<OrderPtr>& list) {
    return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](const OrderPtr& order) {
        const auto it = built.constFind(order->id);
        return it == built.constEnd() || (*it)->status != order->status || !card_shows_same(**it, *order);
    }));
}

} // namespace board

BoardFill::BoardFill(std::vector<KanbanColumn*> columns, QObject* parent)
    : QObject(parent), _columns(std::move(columns)) {
    // Fires once per start, when the event loop is next free, so an unfinished fill must start it
    // again after each turn.
    _next_turn.setSingleShot(true);
    _next_turn.setInterval(0);
    connect(&_next_turn, &QTimer::timeout, this, &BoardFill::_turn);
}

void BoardFill::fill(const std::vector<std::vector<OrderPtr>>& lists) {
    static const std::vector<OrderPtr> none;
    const auto list_of = [&](std::size_t i) -> const std::vector<OrderPtr>& {
        return i < lists.size() ? lists[i] : none;
    };

    if (!_under_way) {
        bool same = true;
        for (std::size_t i = 0; i < _columns.size() && same; ++i) same = _columns[i]->shows_stack(list_of(i));
        if (same) {
            _changed = false;
            emit finished();
            return;
        }
        std::size_t to_build = 0;
        for (std::size_t i = 0; i < _columns.size(); ++i)
            for (const auto& order : list_of(i)) to_build += _columns[i]->holds_card_from(order) ? 0 : 1;
        // With the default limit of 8, eight new cards are built here and a ninth sends the fill
        // through the turns below.
        if (to_build <= _at_once_cards) {
            _changed = false;
            for (std::size_t i = 0; i < _columns.size(); ++i)
                _changed = _columns[i]->show_stack(list_of(i)) || _changed;
            emit finished();
            return;
        }
    }

    // A fill under way gives way: the columns end as this one says.
    std::vector<board::CardStack> wanted;
    for (std::size_t i = 0; i < _columns.size(); ++i) wanted.push_back(list_of(i));
    _wanted = std::move(wanted);
    _under_way = true;
    _next_turn.stop();
    for (std::size_t i = 0; i < _columns.size(); ++i) _columns[i]->show_count(_wanted[i].size());
    _drop_cards_not_wanted();
    _turn();
}

// Stopping the timer leaves _wanted in place, so releasing the hold resumes the same fill.
void BoardFill::hold(bool held) {
    _held = held;
    if (held)
        _next_turn.stop();
    else if (_under_way)
        _next_turn.start();
}

void BoardFill::_drop_cards_not_wanted() {
    for (std::size_t i = 0; i < _columns.size(); ++i) {
        QSet<qint64> wanted_ids;
        for (const auto& order : _wanted[i]) wanted_ids.insert(order->id);
        KanbanColumn* column = _columns[i];
        // keys() returns a list of its own, so removing cards does not disturb the loop over it.
        const QList<qint64> ids = column->cards.keys();
        for (qint64 id : ids)
            if (!wanted_ids.contains(id)) column->_remove_card(id);
    }
}

// Starts from row 0 every time instead of remembering a position, so a replaced _wanted needs no
// cursor reset.
void BoardFill::_turn() {
    QElapsedTimer clock;
    clock.start();
    std::size_t rows = 0;
    for (const auto& stack : _wanted) rows = std::max(rows, stack.size());

    // Row by row across the columns, so that the top of every column comes
    // first. Rows already in place cost a look each.
    bool built = false;
    bool complete = true;
    for (std::size_t row = 0; row < rows && complete; ++row) {
        for (std::size_t i = 0; i < _columns.size(); ++i) {
            if (row >= _wanted[i].size()) continue;
            const OrderPtr& order = _wanted[i][row];
            if (!_columns[i]->holds_card_from(order)) {
                // At least one card a turn, so that every fill comes to its end.
                if (built && clock.elapsed() >= _turn_ms) {
                    complete = false;
                    break;
                }
                built = true;
            }
            _columns[i]->place_card(static_cast<int>(row), order);
        }
    }

    if (complete) {
        // The state is cleared before the signal, so a slot that calls fill() from finished starts
        // a fresh fill.
        _under_way = false;
        _changed = true;
        _wanted.clear();
        emit finished();
        return;
    }
    emit cards_added();
    if (!_held) _next_turn.start();
}
