#include "ui/board/card_text.h"

#include "ui/board/card_look.h"

#include <QHash>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>

namespace {

const QString DOTS = QStringLiteral("...");

// The labels every text is measured with: what a QLabel of the same font and
// text asks for is what a card's text asks for. A label never given a text
// (a customer with no name) measures differently from one whose text was
// emptied, hence one ruler for each. Never shown, they live as long as the
// program.
QLabel& ruler(bool blank) {
    static QPointer<QLabel> labels[2];
    QPointer<QLabel>& label = labels[blank ? 1 : 0];
    if (!label) {
        label = new QLabel();
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_DontShowOnScreen);
    }
    return *label;
}

struct LabelHints {
    QSize size;
    QSize minimum;
};

LabelHints measure_on_ruler(const QFont& font, const QString& text) {
    QLabel& label = ruler(text.isEmpty());
    // Every property as the text has it, none from the ruler's parents.
    QFont exact = font;
    exact.setResolveMask(QFont::AllPropertiesResolved);
    label.setFont(exact);
    if (!text.isEmpty()) label.setText(text);
    return {label.sizeHint(), label.minimumSizeHint()};
}

// Texts with emoji are measured once per font and text, for every card:
// colour emoji come from a bitmap font whose glyphs Qt decodes again on
// every measurement, and the board shows the same few (the delivery icons,
// the courier's mark) on card after card. Other texts (numbers, times,
// totals, names) are measured by their own card: remembering them all
// would keep a string for every order of the day.
LabelHints measure(const QFont& font, const QString& text) {
    const bool emoji = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
    if (!emoji) return measure_on_ruler(font, text);
    static QHash<QString, LabelHints> measured;
    const QString key = font.key() + QLatin1Char('\x1f') + text;
    const auto it = measured.constFind(key);
    if (it != measured.constEnd()) return *it;
    const LabelHints hints = measure_on_ruler(font, text);
    if (measured.size() >= 512) // courier names: keep the memory bounded
        measured.clear();
    measured.insert(key, hints);
    return hints;
}

} // namespace

QString elide::to_width(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    // Cut between characters as the reader sees them (an accent stays with
    // its letter, an emoji is never split).
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    for (qsizetype at = boundaries.toNextBoundary(); at > 0; at = boundaries.toNextBoundary()) {
        if (metrics.horizontalAdvance(text.left(at) + DOTS) > width) break;
        fits = at;
    }
    return text.left(fits) + DOTS;
}

CardText::CardText(QWidget* card, QLayout* layout) : _card(card), _layout(layout), _font(card->font()) {
    // A child widget's place before any layout.
    _rect = QRect(0, 0, 100, 30);
}

const CardText::Hints& CardText::_hints() const {
    if (!_measured.size.isValid()) {
        const LabelHints hints = measure(_font, _text);
        _measured = {hints.size, hints.minimum};
    }
    return _measured;
}

void CardText::_changed() {
    _measured = {};
    card_look::remeasure(_card, _layout, _rect);
}

void CardText::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    _changed();
}

void CardText::set_eliding(bool eliding) {
    _eliding = eliding;
    _changed();
}

void CardText::set_texts(const QString& shown, const QString& whole) {
    _whole = whole;
    setText(shown);
}

QString CardText::toolTip() const {
    if (!_eliding) return {};
    const bool cut = painted_text() != _text || _text != _whole;
    return cut ? _whole : QString();
}

void CardText::set_color(const QColor& color) {
    if (color == _color) return;
    _color = color;
    _card->update(_rect);
}

void CardText::setFont(const QFont& font) {
    _own_font = font;
    refresh_font();
}

namespace {

// The texts' fonts, each on the card's font, shared: a card has half a
// dozen texts, and a font of its own per text is a copy of Qt's font data.
QFont shared_font(const QFont& own, const QFont& base) {
    static QHash<QString, QFont> fonts;
    const QString key = own.key() + QLatin1Char('\x1f') + QString::number(own.resolveMask()) + QLatin1Char('\x1f') +
                        base.key();
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        if (fonts.size() >= 64) fonts.clear();
        it = fonts.insert(key, own.resolve(base));
    }
    return *it;
}

} // namespace

void CardText::refresh_font() {
    const QFont resolved = shared_font(_own_font, _card->font());
    if (resolved == _font && resolved.key() == _font.key()) return;
    _font = resolved;
    _changed();
}

void CardText::setVisible(bool visible) {
    if (visible == !_hidden) return;
    _hidden = !visible;
    _changed();
}

bool CardText::isVisibleTo(const QWidget* ancestor) const {
    return !_hidden && (ancestor == _card || _card->isVisibleTo(ancestor));
}

void CardText::setMaximumHeight(int height) {
    _max_height = height;
    _changed();
}

QString CardText::painted_text() const {
    return _eliding ? elide::to_width(_text, fontMetrics(), _rect.width()) : _text;
}

QSize CardText::minimumSizeHint() const {
    const QSize whole = _hints().minimum;
    if (!_eliding) return whole;
    // Narrow enough for "..." alone: the layout may give it less than its text.
    const QFontMetrics metrics = fontMetrics();
    const int frame = whole.width() - metrics.horizontalAdvance(_text);
    return {std::min(whole.width(), std::max(0, frame) + metrics.horizontalAdvance(DOTS)), whole.height()};
}

QSize CardText::sizeHint() const {
    if (_hidden) return {0, 0};
    // The text's own bounds: a badge adds its box around them.
    const QSize hint = _hints().size.expandedTo(minimumSizeHint());
    return hint.boundedTo(CardText::maximumSize());
}

QSize CardText::minimumSize() const {
    if (_hidden) return {0, 0};
    // A preferred size policy may shrink to the least it needs.
    return minimumSizeHint().boundedTo(CardText::maximumSize()).expandedTo(QSize(0, 0));
}

QSize CardText::maximumSize() const {
    // A box layout leaves hidden widgets out of its height (of a row; width
    // of a column), but not other hidden items: hidden, the text takes no
    // room along its layout and limits nothing across it.
    if (_hidden) {
        const auto* box = qobject_cast<const QBoxLayout*>(_layout);
        const bool row = box && (box->direction() == QBoxLayout::LeftToRight ||
                                 box->direction() == QBoxLayout::RightToLeft);
        return row ? QSize(0, QLAYOUTSIZE_MAX) : QSize(QLAYOUTSIZE_MAX, 0);
    }
    return {QWIDGETSIZE_MAX, _max_height};
}

void CardText::setGeometry(const QRect& rect) {
    if (_hidden) return;
    // Given more than its maximum, the text sits in the middle of its place.
    card_look::place(_card, _rect, rect, maximumSize());
}

void CardText::paint(QPainter& painter) const {
    if (_hidden || _rect.isEmpty()) return;
    const QString shown = painted_text();
    if (shown.isEmpty()) return;
    // As QLabel puts a plain text: aligned by the direction of the text, and
    // cut at the edges of its place.
    const Qt::LayoutDirection direction = _text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter | Qt::Alignment(Qt::TextExpandTabs);
    const int flags = int(QStyle::visualAlignment(direction, left)) |
                      (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    painter.save();
    painter.setClipRect(_rect, Qt::IntersectClip);
    painter.setFont(_font);
    painter.setPen(_color);
    painter.drawText(_rect, flags, shown);
    painter.restore();
}

namespace {

// The badges' padding (1px 5px), as the sheet's box model gives it.
constexpr QMargins BADGE_PADDING(5, 1, 5, 1);

} // namespace

CardBadge::CardBadge(QWidget* card, QLayout* layout, card_look::Part box) : CardText(card, layout), _box(box) {
    QFont font;
    font.setPixelSize(8);
    font.setBold(true);
    setFont(font);
    set_box(box);
}

void CardBadge::set_box(card_look::Part box) {
    _box = box;
    // The text in the colour the sheet gives the box.
    set_color(card_look::model(box)->palette().color(QPalette::WindowText));
}

QSize CardBadge::_frame() const {
    return QSize(BADGE_PADDING.left() + BADGE_PADDING.right() + fontMetrics().horizontalAdvance(QLatin1Char('x')),
                 BADGE_PADDING.top() + BADGE_PADDING.bottom());
}

QSize CardBadge::sizeHint() const {
    if (isHidden()) return CardText::sizeHint();
    return CardText::sizeHint() + _frame();
}

QSize CardBadge::minimumSize() const {
    if (isHidden()) return CardText::minimumSize();
    return minimumSizeHint() + _frame();
}

QSize CardBadge::maximumSize() const {
    if (isHidden()) return CardText::maximumSize();
    // Fixed in height, as a label whose vertical policy is.
    return QSize(QWIDGETSIZE_MAX, sizeHint().height());
}

void CardBadge::paint(QPainter& painter) const {
    if (isHidden() || geometry().isEmpty()) return;
    painter.save();
    // Clipped to its place, as a label widget is.
    painter.setClipRect(geometry(), Qt::IntersectClip);
    QStyleOption option;
    option.initFrom(card());
    option.rect = geometry();
    card_look::paint_box(_box, painter, option);
    // The text inside the padding, half an "x" in, as a label inside a
    // sheet's padding paints it.
    QRect inside = geometry().marginsRemoved(BADGE_PADDING);
    inside.setLeft(inside.left() + fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2);
    painter.setFont(font());
    painter.setPen(color());
    card()->style()->drawItemText(&painter, inside, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight,
                                  QPalette(), true, text());
    painter.restore();
}
