/*
 * Drives the board from the keyboard: a table ties keys to actions, a shortcut is made for each
 * entry, and run() carries the action out. Arrow keys move a selection over a grid of order ids
 * taken from the columns at that moment; the action keys click a button on the selected card. The
 * selection is remembered as an order id, not as a card, so it survives a card being rebuilt or
 * changing column. After cards change, board_changed() has to run so that the id is checked again
 * and the highlight moves to the current card.
 */
#include "ui/board/board_keyboard.h"

#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStringList>
#include <QWidget>

namespace board {

namespace {

struct Position {
    std::size_t column = 0;
    std::size_t row = 0;
};

// Searches column by column from the top; nullopt means the order has no card in the grid.
std::optional<Position> find(const CardGrid& grid, qint64 id) {
    for (std::size_t c = 0; c < grid.size(); ++c)
        for (std::size_t r = 0; r < grid[c].size(); ++r)
            if (grid[c][r] == id)
                return Position{c, r};
    return std::nullopt;
}

// Skips empty columns, so nullopt comes back only when the grid holds no card at all.
std::optional<qint64> first_card(const CardGrid& grid) {
    for (const auto& column : grid)
        if (!column.empty())
            return column.front();
    return std::nullopt;
}

} // namespace

// Without a current card on the grid, any direction selects the first card. Up and Down stop at
// the ends of the column rather than wrapping. The column found here holds at least the current
// card, so size() - 1 cannot underflow.
std::optional<qint64> move_selection(const CardGrid& grid, std::optional<qint64> current, Move move) {
    const auto at = current ? find(grid, *current) : std::nullopt;
    if (!at)
        return first_card(grid);
    const auto& column = grid[at->column];
    switch (move) {
    case Move::Up:
        return column[at->row == 0 ? 0 : at->row - 1];
    case Move::Down:
        return column[std::min(at->row + 1, column.size() - 1)];
    case Move::Left:
    case Move::Right: {
        const int step = move == Move::Left ? -1 : 1;
        // Signed, so that stepping left from column 0 gives -1 and ends the loop. Empty columns
        // are stepped over.
        for (auto c = static_cast<long>(at->column) + step;
             c >= 0 && c < static_cast<long>(grid.size()); c += step) {
            const auto& next = grid[static_cast<std::size_t>(c)];
            if (!next.empty())
                return next[std::min(at->row, next.size() - 1)];
        }
        // No column with cards lies that way, so the selection stays.
        return current;
    }
    }
    return current;
}

std::optional<qint64> kept_selection(const CardGrid& grid, std::optional<qint64> current) {
    if (current && find(grid, *current))
        return current;
    return std::nullopt;
}

// One table feeds the shortcuts, the labels and the tool tip. Return and the keypad's Enter are
// separate keys in Qt and need an entry each; they must stay next to each other, because the tool
// tip drops a repeated label only when it directly follows its twin.
const std::vector<KeyBinding>& KEY_BINDINGS() {
    static const std::vector<KeyBinding> table = {
        {KeyAction::Refresh, QKeySequence(Qt::Key_F5), "F5", "atualizar"},
        {KeyAction::FocusSearch, QKeySequence(Qt::CTRL | Qt::Key_F), "Ctrl+F", "buscar"},
        {KeyAction::ClearSearch, QKeySequence(Qt::Key_Escape), "Esc", "limpar a busca"},
        {KeyAction::SelectUp, QKeySequence(Qt::Key_Up), "↑", "pedido acima"},
        {KeyAction::SelectDown, QKeySequence(Qt::Key_Down), "↓", "pedido abaixo"},
        {KeyAction::SelectLeft, QKeySequence(Qt::Key_Left), "←", "coluna à esquerda"},
        {KeyAction::SelectRight, QKeySequence(Qt::Key_Right), "→", "coluna à direita"},
        {KeyAction::PressStatus, QKeySequence(Qt::Key_Return), "Enter", "botão de status"},
        {KeyAction::PressStatus, QKeySequence(Qt::Key_Enter), "Enter", "botão de status"},
        {KeyAction::Details, QKeySequence(Qt::CTRL | Qt::Key_D), "Ctrl+D", "detalhes"},
        {KeyAction::Reprint, QKeySequence(Qt::CTRL | Qt::Key_P), "Ctrl+P", "imprimir"},
        {KeyAction::Cancel, QKeySequence(Qt::Key_Delete), "Delete", "cancelar"},
    };
    return table;
}

// The first entry for the action wins; an action without an entry gives an empty string.
QString key_label(KeyAction action) {
    for (const KeyBinding& b : KEY_BINDINGS())
        if (b.action == action)
            return QString::fromUtf8(b.key_label);
    return {};
}

QString card_shortcuts_tool_tip() {
    // Made once: every card keeps a copy, and copies share the text.
    static const QString tip = [] {
        QStringList lines;
        QString last_label;
        for (const KeyBinding& b : KEY_BINDINGS()) {
            switch (b.action) {
            case KeyAction::Refresh:
            case KeyAction::FocusSearch:
            case KeyAction::ClearSearch:
                // Inside the switch, continue still applies to the for loop and skips the whole
                // entry.
                continue; // those belong to the refresh button and the search field
            default:
                break;
            }
            const QString label = QString::fromUtf8(b.key_label);
            if (label == last_label)
                continue; // Return and the keypad's Enter
            last_label = label;
            lines << QStringLiteral("%1: %2").arg(label, QString::fromUtf8(b.what));
        }
        return lines.join(QLatin1Char('\n'));
    }();
    return tip;
}

} // namespace board

using board::KeyAction;

BoardKeyboard::BoardKeyboard(Targets targets, QObject* parent)
    : QObject(parent), _targets(std::move(targets)) {
    for (const board::KeyBinding& binding : board::KEY_BINDINGS()) {
        // Escape belongs to the search field alone; every other key works
        // anywhere in the window. The search field keeps the keys it edits
        // with (left, right, Delete): Qt hands them to it first.
        const bool search_only = binding.action == KeyAction::ClearSearch;
        QWidget* owner = search_only ? static_cast<QWidget*>(_targets.search) : _targets.window;
        auto* shortcut = new QShortcut(binding.keys, owner);
        // A widget shortcut fires only while its own widget has the focus, a window shortcut
        // whenever the window is active.
        shortcut->setContext(search_only ? Qt::WidgetShortcut : Qt::WindowShortcut);
        // Holding an arrow keeps moving the selection, while holding any other key acts once. The
        // range test relies on the four Select actions standing together in the enum, from
        // SelectUp to SelectRight.
        shortcut->setAutoRepeat(binding.action >= KeyAction::SelectUp &&
                                binding.action <= KeyAction::SelectRight);
        const KeyAction action = binding.action;
        connect(shortcut, &QShortcut::activated, this, [this, action] { run(action); });
    }
}

// Empty columns keep their place as empty lists, so a column index in the grid matches the one in
// _targets.columns. Cards without an order are left out and cannot be selected.
board::CardGrid BoardKeyboard::_grid() const {
    board::CardGrid grid;
    for (KanbanColumn* column : _targets.columns) {
        std::vector<qint64> ids;
        for (OrderCard* card : column->cards_in_layout_order())
            if (card->order)
                ids.push_back(card->order->id);
        grid.push_back(std::move(ids));
    }
    return grid;
}

OrderCard* BoardKeyboard::_card_for(qint64 order_id) const {
    for (KanbanColumn* column : _targets.columns)
        if (OrderCard* card = column->cards.value(order_id))
            return card;
    return nullptr;
}

OrderCard* BoardKeyboard::selected_card() const {
    return _selected ? _card_for(*_selected) : nullptr;
}

// An id that is not on the board clears the selection instead of being remembered for later.
void BoardKeyboard::select(std::optional<qint64> order_id) {
    _selected = board::kept_selection(_grid(), order_id);
    _show_selection();
}

void BoardKeyboard::board_changed() {
    _selected = board::kept_selection(_grid(), _selected);
    _show_selection();
}

// Moves the highlight from the card marked last to the one that now stands for the selected id. An
// unchanged card returns early and is not scrolled to either, so a refresh does not pull the view
// back to the selection.
void BoardKeyboard::_show_selection() {
    OrderCard* card = selected_card();
    if (_marked == card) {
        // Same card: nothing to repaint.
        return;
    }
    if (_marked)
        _marked->set_selected(false);
    _marked = card;
    if (!card)
        return;
    card->set_selected(true);
    // A card was found, so _selected holds a value here. Only the column holding that card
    // scrolls, leaving 8 pixels free above and below it.
    for (KanbanColumn* column : _targets.columns)
        if (column->cards.value(*_selected) == card)
            column->scroll_area->ensureWidgetVisible(card, 0, 8);
}

bool BoardKeyboard::_typing_in_search() const {
    return _targets.search && _targets.search->hasFocus();
}

void BoardKeyboard::run(KeyAction action) {
    auto move = [this](board::Move m) {
        // The arrows take the keyboard to the board, so that Enter then acts
        // on the selected card rather than on what is being typed.
        if (_typing_in_search())
            _targets.window->setFocus(Qt::ShortcutFocusReason);
        _selected = board::move_selection(_grid(), _selected, m);
        _show_selection();
    };
    // Does nothing while the search field has the focus, so Enter there cannot change an order's
    // status. Going through click() makes the key do what the button does, and a missing or
    // disabled button leaves the key without effect.
    auto press = [this](CardButton* (*pick)(OrderCard*)) {
        if (_typing_in_search())
            return;
        OrderCard* card = selected_card();
        if (!card)
            return;
        if (CardButton* button = pick(card); button && button->isEnabled())
            button->click();
    };

    switch (action) {
    case KeyAction::Refresh:
        if (_targets.refresh)
            _targets.refresh->click();
        break;
    case KeyAction::FocusSearch:
        _targets.search->setFocus(Qt::ShortcutFocusReason);
        _targets.search->selectAll();
        break;
    case KeyAction::ClearSearch:
        _targets.search->clear();
        break;
    case KeyAction::SelectUp:
        move(board::Move::Up);
        break;
    case KeyAction::SelectDown:
        move(board::Move::Down);
        break;
    case KeyAction::SelectLeft:
        move(board::Move::Left);
        break;
    case KeyAction::SelectRight:
        move(board::Move::Right);
        break;
    case KeyAction::PressStatus:
        // The lambda captures nothing, which lets it convert to the plain function pointer that
        // press takes.
        press([](OrderCard* c) -> CardButton* { return c->status_btn; });
        break;
    case KeyAction::Details:
        press([](OrderCard* c) -> CardButton* { return c->details_btn; });
        break;
    case KeyAction::Reprint:
        press([](OrderCard* c) -> CardButton* { return c->print_btn; });
        break;
    case KeyAction::Cancel:
        press([](OrderCard* c) -> CardButton* { return c->cancel_btn; });
        break;
    }
}
