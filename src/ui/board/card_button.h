#pragma once

#include "ui/board/card_look.h"

#include <QFont>
#include <QLayoutItem>
#include <QRect>
#include <QSizePolicy>
#include <QString>

#include <functional>

class QAccessibleInterface;
class QPainter;
class QStyleOptionButton;
class QWidget;

// One button of a card's strip: a place in the card's layout, drawn by the
// card as the cards' sheet draws a push button of its kind (box, text,
// hover, pressed, disabled), and pressed through the card's mouse events. A
// busy board holds hundreds of cards of three or four buttons each, and a
// button widget costs a few kilobytes (the widget, the accessibility
// interface Qt makes when it is shown, its connections), so the card draws
// them itself, as it does its texts (card_text.h).
//
// The layout that holds a button owns it. Its geometry is in the card's
// coordinates, as a child widget's would be.
class CardButton : public QLayoutItem {
public:
    // A text button sizes to its text; an icon button is a 22 px square.
    enum class Shape { Text, Icon };
    static constexpr int HEIGHT = 22;

    // `card` is the widget that draws it; `layout` the one it is put in.
    CardButton(QWidget* card, QLayout* layout, card_look::Part box, Shape shape, const QString& text);
    bool is_icon() const { return _shape == Shape::Icon; }

    // What it shows: its text, followed by "…" while it waits.
    QString text() const;
    void set_waiting(bool waiting);
    bool is_waiting() const { return _waiting; }
    const QString& toolTip() const { return _tool_tip; }
    void setToolTip(const QString& tip) { _tool_tip = tip; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled);
    // As a push button is clicked: nothing happens while it is disabled.
    void click();
    // What a click does; set by the card.
    std::function<void()> on_click;

    // The pointer's part, as the card follows it.
    bool is_down() const { return _down; }
    void set_down(bool down);
    bool is_hovered() const { return _hovered; }
    void set_hovered(bool hovered);

    // What its text is drawn in: the sheet's font and colour for its box.
    QFont text_font() const;
    QColor text_color() const;
    // As a push button's: fixed in height, and an icon in width too.
    QSizePolicy sizePolicy() const;
    // The card's font changed.
    void refresh_font() { _hint = {}; }

    void paint(QPainter& painter) const;

    // What a screen reader is told of it: a push button with a press
    // action, named by its tool tip when it shows an icon. Owned by Qt's
    // accessibility cache once registered.
    static QAccessibleInterface* make_accessible(QWidget* card, std::function<CardButton*()> find);

    // The layout's side, as QWidgetItem gives it for such a button.
    QSize sizeHint() const override;
    QSize minimumSize() const override { return sizeHint(); }
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;
    QRect geometry() const override { return _rect; }
    bool isEmpty() const override { return false; }

private:
    QStyleOptionButton _option() const;
    void _changed();

    QWidget* _card;
    QLayout* _layout;
    card_look::Part _box;
    Shape _shape;
    QString _text;
    QString _tool_tip;
    QRect _rect;
    mutable QSize _hint;
    bool _enabled = true;
    bool _down = false;
    bool _hovered = false;
    bool _waiting = false;
};
