#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QFontMetrics;

// One line of a card's plain text, measured and painted as a plain-text
// QLabel with the same font and text. A busy board holds hundreds of cards of
// half a dozen texts each, and a QLabel costs a few times more than this: its
// own palette for its colour, and an accessibility interface made with its
// first text even when no screen reader runs. Here the colour is a member,
// and the interface is made when a screen reader asks for one.
//
// An eliding text (the customer, the courier) may get less width than its
// text needs: it then shows its first characters followed by "...", and its
// tool tip tells the whole.
class CardText : public QWidget {
    Q_OBJECT
public:
    explicit CardText(QWidget* parent = nullptr);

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

    const QColor& color() const { return _color; }
    void set_color(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _update_tool_tip();

    QString _text;
    QString _whole;
    QColor _color;
    bool _eliding = false;
};

namespace elide {
// The longest start of `text` (whole characters) that, followed by "...",
// fits in `width` pixels of `metrics`; the text itself when it fits whole.
QString to_width(const QString& text, const QFontMetrics& metrics, int width);
} // namespace elide
