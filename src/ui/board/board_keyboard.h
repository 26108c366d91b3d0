#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

class KanbanColumn;
class OrderCard;
class QAbstractButton;
class QLineEdit;
class QWidget;

// Keyboard operation of the board: the shortcut table, the selection moved
// by the arrow keys, and the card actions the selection drives.
namespace board {

enum class Move { Up, Down, Left, Right };

// The cards' order ids, one list per column, top to bottom.
using CardGrid = std::vector<std::vector<qint64>>;

// The card selected after one arrow key. Without a selection any arrow picks
// the first card of the first column that has one; up and down stop at the
// ends of a column; left and right jump over empty columns to the nearest
// one with cards, keeping the row where it can, and stay put at the edges.
std::optional<qint64> move_selection(const CardGrid& grid, std::optional<qint64> current, Move move);

// The selection after the board changed: kept while its order has a card
// anywhere on the board (in another column too), dropped otherwise.
std::optional<qint64> kept_selection(const CardGrid& grid, std::optional<qint64> current);

enum class KeyAction {
    Refresh,      // the "⟳" button
    FocusSearch,  // focus the search field, its text selected
    ClearSearch,  // only in the search field
    SelectUp,
    SelectDown,
    SelectLeft,
    SelectRight,
    PressStatus,  // the selected card's status button
    Details,
    Reprint,
    Cancel,       // only when the card has the cancel icon
};

struct KeyBinding {
    KeyAction action;
    QKeySequence keys;
    const char* key_label;  // as the tool tips name the key
    const char* what;       // what it does, for the tool tips
};

// Every shortcut of the board, in the order the tool tips list them.
const std::vector<KeyBinding>& KEY_BINDINGS();

// "F5", "Ctrl+P"... for one action (its first binding).
QString key_label(KeyAction action);

// The card's tool tip: every shortcut that drives the selected card.
QString card_shortcuts_tool_tip();

} // namespace board

// Carries the shortcut table out on the main window's widgets. The card
// actions click the card's own buttons, so the window's handlers run exactly
// as for a mouse click.
class BoardKeyboard : public QObject {
    Q_OBJECT
public:
    struct Targets {
        QWidget* window = nullptr;
        QLineEdit* search = nullptr;
        QAbstractButton* refresh = nullptr;
        std::vector<KanbanColumn*> columns;  // left to right
    };

    explicit BoardKeyboard(Targets targets, QObject* parent = nullptr);

    std::optional<qint64> selected() const { return _selected; }
    OrderCard* selected_card() const;
    void select(std::optional<qint64> order_id);

    // After every fill of the columns: the selection follows its order to
    // the order's current card, or ends when the order left the board.
    void board_changed();

    // Runs one action as its shortcut does.
    void run(board::KeyAction action);

private:
    board::CardGrid _grid() const;
    OrderCard* _card_for(qint64 order_id) const;
    void _show_selection();
    bool _typing_in_search() const;

    Targets _targets;
    std::optional<qint64> _selected;
    QPointer<OrderCard> _marked;
};
