/*
 * Builds one board column and keeps its stack of order cards in step with a list of orders. Two
 * maps keyed by order id hold each card and the Order it was built from, while the layout holds
 * the cards from top to bottom with a stretch as its last item. set_orders keeps existing
 * positions and adds cards below; show_stack enforces an exact sequence through place_card. Both
 * build and drop cards through _insert_card and _remove_card, which change the two maps together
 * and clear the flag that shows_stack relies on.
 */
#include "ui/board/kanban_column.h"

#include "ui/board/board_logic.h"
#include "ui/board/order_card.h"
#include "ui/common/styles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {
// Dynamic properties kept on a card: how many handlers hold it, and whether it was removed while
// held. A count never set reads as 0.
constexpr const char* kHolds = "_board_holds";
constexpr const char* kRemoved = "_board_removed";
} // namespace

KanbanColumn::KanbanColumn(const constants::ColumnDef& def, QWidget* parent)
    : BoxFrame(card_look::Part::Column, parent), col_def(def) {
    const auto accent = constants::ACCENT_COLORS().value(col_def.accent);

    setObjectName(QStringLiteral("column-%1").arg(col_def.key));
    setMinimumWidth(MIN_WIDTH);
    setMaximumWidth(420);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // No style sheet on anything around the cards (see card_look.h): the
    // column's box is drawn from the cards' sheet, its title and scroll area
    // have their look set directly.

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("column-header"));
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(16, 12, 16, 12);

    auto* dot = new QLabel(header);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(accent.dot));
    header_layout->addWidget(dot);

    auto* title = new QLabel(col_def.label, header);
    title->setObjectName(QStringLiteral("column-title"));
    QFont title_font = _bold_font(11);
    title_font.setCapitalization(QFont::AllUppercase);
    title_font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    title->setFont(title_font);
    card_look::set_text_color(title, QColor(0xe2, 0xe8, 0xf0));
    header_layout->addWidget(title);
    header_layout->addStretch();

    badge = new QLabel(QStringLiteral("0"), header);
    badge->setObjectName(QStringLiteral("column-badge"));
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; padding: 2px 8px; "
                                        "border-radius: 4px; font-size: 11px; font-weight: bold;")
                             .arg(accent.badge_bg, accent.badge_text));
    header_layout->addWidget(badge);
    layout->addWidget(header);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setStyleSheet(QStringLiteral("background: #1e293b;"));
    separator->setMaximumHeight(1);
    layout->addWidget(separator);

    scroll_area = new QScrollArea(this);
    scroll_area->setWidgetResizable(true);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Transparent and borderless; only the scroll bars carry a sheet.
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->viewport()->setAutoFillBackground(false);
    styles::dark_scroll_bars_on(scroll_area);

    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    cards_widget = new QWidget();
    cards_widget->setObjectName(QStringLiteral("cards-container"));
    cards_layout = new QVBoxLayout(cards_widget);
    cards_layout->setContentsMargins(8, 8, 8, 8);
    cards_layout->setSpacing(8);
    // Stays the last item and pushes the cards to the top; _add_card relies on it when it inserts
    // at count() - 1.
    cards_layout->addStretch();
    scroll_area->setWidget(cards_widget);
    // Has to follow setWidget, which switches background filling on for the widget it is given.
    cards_widget->setAutoFillBackground(false);
    layout->addWidget(scroll_area);
}

QString KanbanColumn::_get_column_style() const {
    return QStringLiteral(
               "#column-%1 { background: #1e293b; border: 1px solid #334155; border-radius: 12px; }"
               "#column-title { color: #e2e8f0; font-weight: bold; text-transform: uppercase; "
               "letter-spacing: 1px; }"
               "#column-header { background: transparent; }"
               "#cards-container { background: transparent; }")
        .arg(col_def.key);
}

QFont KanbanColumn::_bold_font(int point_size) {
    QFont font = QApplication::font();
    font.setPointSize(point_size);
    font.setBold(true);
    return font;
}

// The order of `list` does not move cards that stay; it only decides how new or restaged cards
// follow each other at the bottom. With cards 1, 2, 3 and an otherwise unchanged list 4, 3, 1,
// card 2 goes and 4 is added: 1, 3, 4. Entries must not be null.
void KanbanColumn::set_orders(const std::vector<OrderPtr>& list) {
    QSet<qint64> wanted;
    wanted.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& o : list) wanted.insert(o->id);

    // What the fill changes. A column whose cards all stay is left alone:
    // re-enabling updates would repaint every visible card for nothing.
    QList<qint64> gone;
    // Gathered first and removed later, because _remove_card takes entries out of the map this
    // loop walks.
    for (auto it = cards.constBegin(); it != cards.constEnd(); ++it)
        if (!wanted.contains(it.key())) gone.append(it.key());
    bool changes = !gone.isEmpty();
    for (const auto& order : list) {
        if (changes) break;
        auto it = orders.constFind(order->id);
        // Compares what the card shows, not the pointer: a fresh Order with the same shown content
        // keeps its card.
        changes = it == orders.constEnd() || !board::card_shows_same(**it, *order);
    }

    if (changes) {
        // Painting is held back while the stack changes: one repaint per fill.
        const bool updates = cards_widget->updatesEnabled();
        cards_widget->setUpdatesEnabled(false);
        for (qint64 id : std::as_const(gone)) _remove_card(id);
        for (const auto& order : list) {
            auto it = orders.constFind(order->id);
            if (it == orders.constEnd()) {
                _add_card(order);
            } else if ((*it)->status != order->status) {
                // A new stage: the card arrives below the others.
                _remove_card(order->id);
                _add_card(order);
            } else if (!board::card_shows_same(**it, *order)) {
                // Same stage, something shown changed: rebuilt in its place.
                _replace_card(order);
            }
            // Otherwise the card stays as it is, with the Order it was built with.
        }
        // Puts the former state back rather than plain true, so updates a caller had already
        // switched off stay off.
        cards_widget->setUpdatesEnabled(updates);
    }

    show_count(list.size());
}

// Drops the cards whose order is absent, then settles the rows from the top, so the rows above the
// current one are already final. From A, B, C to C, A, B, row 0 moves C up, and rows 1 and 2 then
// find their cards in place.
bool KanbanColumn::show_stack(const std::vector<OrderPtr>& stack) {
    if (shows_stack(stack)) return false;
    QSet<qint64> wanted;
    wanted.reserve(static_cast<qsizetype>(stack.size()));
    for (const auto& o : stack) wanted.insert(o->id);
    QList<qint64> gone;
    for (auto it = cards.constBegin(); it != cards.constEnd(); ++it)
        if (!wanted.contains(it.key())) gone.append(it.key());
    // A column already showing the stack is left alone.
    bool changes = !gone.isEmpty() || static_cast<std::size_t>(cards.size()) != stack.size();
    for (std::size_t row = 0; row < stack.size() && !changes; ++row) {
        const QLayoutItem* item = cards_layout->itemAt(static_cast<int>(row));
        changes = !holds_card_from(stack[row]) || !item || item->widget() != cards.value(stack[row]->id);
    }
    if (changes) {
        const bool updates = cards_widget->updatesEnabled();
        cards_widget->setUpdatesEnabled(false);
        for (qint64 id : std::as_const(gone)) _remove_card(id);
        for (std::size_t row = 0; row < stack.size(); ++row) place_card(static_cast<int>(row), stack[row]);
        cards_widget->setUpdatesEnabled(updates);
    }
    show_count(stack.size());
    // Recorded after the cards are placed, because building, moving or removing one clears the
    // flag.
    _shown = stack;
    _shown_valid = true;
    return changes;
}

void KanbanColumn::show_count(std::size_t count) {
    const QString text = QString::number(count);
    if (badge->text() != text) badge->setText(text);
}

// Compares shared pointers: an equal Order held in another object does not count here, unlike in
// set_orders.
bool KanbanColumn::holds_card_from(const OrderPtr& order) const {
    return cards.contains(order->id) && orders.value(order->id) == order;
}

void KanbanColumn::place_card(int index, const OrderPtr& order) {
    if (OrderCard* card = holds_card_from(order) ? cards.value(order->id) : nullptr) {
        const QLayoutItem* item = cards_layout->itemAt(index);
        if (item && item->widget() == card) return;
        _shown_valid = false;
        cards_layout->removeWidget(card);
        cards_layout->insertWidget(index, card);
        return;
    }
    // Drops a card of this order built from another Order. Otherwise the maps would forget that
    // card while it stayed in the layout.
    _remove_card(order->id);
    // Shown (and so polished) now rather than in the next turn of the event
    // loop, so that the fill's time per turn counts it.
    _insert_card(index, order)->show();
}

OrderCard* KanbanColumn::_insert_card(int index, const OrderPtr& order) {
    _shown_valid = false;
    auto* card = new OrderCard(order, cards_widget);
    cards.insert(order->id, card);
    orders.insert(order->id, order);
    cards_layout->insertWidget(index, card);
    return card;
}

void KanbanColumn::_add_card(const OrderPtr& order) {
    // Just before the trailing stretch: below every card already there.
    _insert_card(cards_layout->count() - 1, order);
}

// The index is read before the removal. The next card then slides up into it, and the new card
// pushes that one down again. Without an old card, the new one goes just above the stretch.
void KanbanColumn::_replace_card(const OrderPtr& order) {
    OrderCard* old_card = cards.value(order->id);
    const int index = old_card ? cards_layout->indexOf(old_card) : -1;
    _remove_card(order->id);
    _insert_card(index >= 0 ? index : cards_layout->count() - 1, order);
}

// An id without a card is accepted and changes nothing. Otherwise the maps forget the card at
// once, while the widget lives on, hidden, until it is deleted.
void KanbanColumn::_remove_card(qint64 order_id) {
    OrderCard* card = cards.take(order_id);
    orders.remove(order_id);
    if (!card) return;
    _shown_valid = false;
    cards_layout->removeWidget(card);
    card->hide();
    // The card may be the sender of the signal whose handler is running now.
    if (card->property(kHolds).toInt() > 0)
        card->setProperty(kRemoved, true);
    else
        card->deleteLater();
}

// Holds nest, so each call needs its own release_card. deleteLater alone would not do: called
// inside a nested event loop, it is carried out by that loop, before the outer handler returns.
void KanbanColumn::hold_card(QObject* card) {
    if (card) card->setProperty(kHolds, card->property(kHolds).toInt() + 1);
}

// Deletes only when the last hold ends and _remove_card has marked the card. Held twice, a removed
// card survives the first release (1 left) and goes at the second (0 left).
void KanbanColumn::release_card(QObject* card) {
    if (!card) return;
    const int holds = card->property(kHolds).toInt() - 1;
    card->setProperty(kHolds, holds);
    if (holds <= 0 && card->property(kRemoved).toBool()) card->deleteLater();
}

std::vector<OrderPtr> KanbanColumn::stack() const {
    std::vector<OrderPtr> result;
    for (OrderCard* card : cards_in_layout_order()) result.push_back(orders.value(card->order->id));
    return result;
}

// The stretch has no widget, so the cast gives null and skips it; removed cards have already left
// the layout.
std::vector<OrderCard*> KanbanColumn::cards_in_layout_order() const {
    std::vector<OrderCard*> result;
    for (int i = 0; i < cards_layout->count(); ++i)
        if (auto* card = qobject_cast<OrderCard*>(cards_layout->itemAt(i)->widget()))
            result.push_back(card);
    return result;
}
