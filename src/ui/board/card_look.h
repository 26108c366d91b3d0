#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLayout;
class QPainter;
class QStyleOption;

// The board's look without a style sheet around the cards. Every widget under
// a style sheet keeps Qt's per-widget style caches (a few kilobytes each, a
// dozen widgets a card), so neither the cards nor anything around them (the
// columns, the board, the window) carries one. Boxes, badges and buttons are
// drawn by the style sheet all the same: one hidden model widget per kind holds
// the sheet's rules and Qt's caches once for every card, and each card's part
// has the model paint over its own rectangle, in its own state.
namespace card_look {

// The parts drawn from a model of the sheet.
enum class Part {
    Card,
    CardSelected,
    BadgePaid,
    BadgeScheduled,
    BadgeUnprinted,
    BadgeQueued,
    ButtonDetails,
    ButtonVerify,
    ButtonAccept,
    ButtonNeutral,
    ButtonDispatch,
    IconButton,
    Column,
};

// The cards' style sheet (the models' rules).
const QString& style_sheet();

// Paints `box`'s background and border over `option.rect` in `option.state`.
void paint_box(Part box, QPainter& painter, const QStyleOption& option);

// The model of `box` (for sizes and the push buttons' drawing).
QWidget* model(Part box);

// A text's colour, in every colour group, as the sheet gives it.
void set_text_color(QWidget* widget, const QColor& color);

// Moves a part the card draws itself (a text, a button) to the place its
// layout gives, as QWidgetItem places a widget with no alignment: as large as
// its maximum lets it be, centred in the place. The card repaints where it
// was and where it goes.
void place(QWidget* card, QRect& part, const QRect& given, const QSize& maximum);
// A part's measure changed: the layout holding it and the card's own layout
// forget theirs, and the card repaints the part.
void remeasure(QWidget* card, QLayout* holder, const QRect& part);

} // namespace card_look

// A frame drawn as a box of the sheet (the cards, the columns). The box's
// border is the frame's margin, as the sheet's border is.
class BoxFrame : public QFrame {
public:
    BoxFrame(card_look::Part box, QWidget* parent);
    void set_box(card_look::Part box);
    card_look::Part box() const { return _box; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    card_look::Part _box;
};
