#pragma once

#include "ui/board/card_look.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLayoutItem>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

// One line of a card's plain text: a place in the card's layout, measured as
// a plain-text QLabel of the same font and text, and painted by the card as
// that label paints. A busy board holds hundreds of cards of half a dozen
// texts each, and a child widget per text costs a few kilobytes (the widget,
// its palette, the accessibility interface Qt makes when it is shown), so
// the card draws its texts itself. The card tells a screen reader what its
// texts say, and shows their tool tips.
//
// The layout that holds a text owns it. Its geometry is in the card's
// coordinates, as a child widget's would be.
//
// An eliding text (the customer, the courier) may get less width than its
// text needs: it then shows its first characters followed by "...", and its
// tool tip tells the whole.
class CardText : public QLayoutItem {
public:
    // `card` is the widget that paints the text; `layout` the one it is put in.
    CardText(QWidget* card, QLayout* layout);

    const QString& text() const { return _text; }
    void setText(const QString& text);
    // An eliding text: `shown` is what it puts when there is room, `whole`
    // what its tool tip tells when it shows less.
    void set_eliding(bool eliding);
    void set_texts(const QString& shown, const QString& whole);
    // What it paints now: its text, or the text cut to its width.
    QString painted_text() const;
    // What a screen reader reads: the whole text.
    QString whole_text() const { return _eliding ? _whole : _text; }
    virtual QString toolTip() const;

    const QColor& color() const { return _color; }
    void set_color(const QColor& color);
    // The font's own properties; the rest come from the card's font.
    void setFont(const QFont& font);
    const QFont& font() const { return _font; }
    // The card's font changed: the text takes what it does not set itself.
    void refresh_font();
    QFontMetrics fontMetrics() const { return QFontMetrics(_font); }

    // Shown unless hidden, as a child widget is.
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    bool isHidden() const { return _hidden; }
    bool isVisibleTo(const QWidget* ancestor) const;

    void setMaximumHeight(int height);
    int maximumHeight() const { return _max_height; }

    // As the label would ask: what it needs, and the least it can do with.
    QSize minimumSizeHint() const;
    int x() const { return _rect.x(); }
    int height() const { return _rect.height(); }
    QRect contentsRect() const { return QRect(QPoint(0, 0), _rect.size()); }

    // The widget that paints it.
    QWidget* card() const { return _card; }

    // Paints the text over its place, when shown.
    virtual void paint(QPainter& painter) const;

    // The layout's side: what QWidgetItem gives for a label of this size
    // policy (preferred both ways, no alignment).
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;
    QRect geometry() const override { return _rect; }
    bool isEmpty() const override { return _hidden; }

private:
    struct Hints {
        QSize size;
        QSize minimum;
    };
    // What the text asks of its layout, measured once for each text and font.
    const Hints& _hints() const;
    void _changed();

    QWidget* _card;
    QLayout* _layout;
    QString _text;
    QString _whole;
    QColor _color;
    QFont _own_font;
    QFont _font;
    QRect _rect;
    mutable Hints _measured;
    int _max_height = QWIDGETSIZE_MAX;
    bool _eliding = false;
    bool _hidden = false;
};

// A text on a box of the cards' sheet (the badges: "PAGO", "NÃO IMPRESSO"…),
// measured and drawn as a label with the box's padding: the box, then the
// text inside it. It keeps its own height, centred in a taller row.
class CardBadge : public CardText {
public:
    CardBadge(QWidget* card, QLayout* layout, card_look::Part box);
    void set_box(card_look::Part box);
    card_look::Part box() const { return _box; }
    // Told when the pointer rests on it.
    QString toolTip() const override { return _tool_tip; }
    void setToolTip(const QString& tip) { _tool_tip = tip; }

    void paint(QPainter& painter) const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;

private:
    // The padding around the text, with the indent Qt gives a label's text
    // inside a sheet's padding (a whole "x" when measuring).
    QSize _frame() const;

    card_look::Part _box;
    QString _tool_tip;
};

namespace elide {
// The longest start of `text` (whole characters) that, followed by "...",
// fits in `width` pixels of `metrics`; the text itself when it fits whole.
QString to_width(const QString& text, const QFontMetrics& metrics, int width);
} // namespace elide
