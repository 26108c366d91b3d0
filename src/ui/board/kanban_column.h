#pragma once

#include "api/models.h"
#include "ui/board/card_look.h"
#include "utils/constants.h"

#include <QFont>
#include <QFrame>
#include <QMap>
#include <vector>

class OrderCard;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// One column of the board: a header with the count badge and a scrolling
// stack of order cards. A card is rebuilt when anything it shows changes (a
// new status sends it below the others; any other change rebuilds it in its
// place); every other card stays where it is, untouched.
class KanbanColumn : public BoxFrame {
    Q_OBJECT
public:
    explicit KanbanColumn(const constants::ColumnDef& col_def, QWidget* parent = nullptr);

    // A column's usual minimum width, and the one on a screen too small for
    // the window's usual size (the columns then share what there is).
    static constexpr int MIN_WIDTH = 300;
    static constexpr int NARROW_MIN_WIDTH = 220;

    // Makes the column show exactly these orders (cards kept in place, new
    // ones below them).
    void set_orders(const std::vector<OrderPtr>& list);
    // Makes the column show exactly this stack, top to bottom: a card built
    // from the same Order moves to its place (or stays), any other is built.
    // Whether anything changed.
    bool show_stack(const std::vector<OrderPtr>& stack);
    // Whether the column shows exactly this stack, as its last show_stack
    // left it (a look at the Orders, not at the cards).
    bool shows_stack(const std::vector<OrderPtr>& stack) const { return _shown_valid && _shown == stack; }

    void _add_card(const OrderPtr& order);
    void _remove_card(qint64 order_id);
    void _replace_card(const OrderPtr& order);
    // A card built from `order`, recorded and put at `index` in the layout.
    OrderCard* _insert_card(int index, const OrderPtr& order);
    // The sheet columns carried once (the column's box and title); the
    // column is drawn without it.
    QString _get_column_style() const;
    static QFont _bold_font(int point_size);

    // A card whose signal is still being handled (a handler may run a
    // nested event loop and a poll inside it) is only parked when removed,
    // and deleted once the handler has returned.
    static void hold_card(QObject* card);
    static void release_card(QObject* card);

    // Cards from top to bottom, as the layout holds them.
    std::vector<OrderCard*> cards_in_layout_order() const;
    // The same, each as the Order its card was built from.
    std::vector<OrderPtr> stack() const;

    // The steps of a fill carried out over several turns (BoardFill): the
    // count, and one card put at its place in the stack, built from `order`
    // unless the column holds a card built from that very Order (a card of
    // the same order built from another one goes).
    void show_count(std::size_t count);
    bool holds_card_from(const OrderPtr& order) const;
    void place_card(int index, const OrderPtr& order);

    constants::ColumnDef col_def;
    QMap<qint64, OrderCard*> cards;
    QMap<qint64, OrderPtr> orders;  // the Order each card was built with

    QLabel* badge = nullptr;
    QScrollArea* scroll_area = nullptr;
    QWidget* cards_widget = nullptr;
    QVBoxLayout* cards_layout = nullptr;

private:
    // The stack show_stack last left, while no card has been built, moved or
    // removed since.
    std::vector<OrderPtr> _shown;
    bool _shown_valid = false;
};
