#include "ui/board/card_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

const QString DOTS = QStringLiteral("...");

// What a screen reader is told about a card's text: a static text, named
// by the whole of it.
class CardTextAccessible : public QAccessibleWidget {
public:
    explicit CardTextAccessible(CardText* text) : QAccessibleWidget(text, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<const CardText*>(object())->whole_text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* card_text_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("CardText"))
        if (auto* text = qobject_cast<CardText*>(object)) return new CardTextAccessible(text);
    return nullptr;
}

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

struct Hints {
    QSize size;
    QSize minimum;
};

// Measured once per font and text: colour emoji come from a bitmap font
// whose glyphs Qt decodes again on every measurement, and the board builds
// the same texts again and again.
Hints measure(const QFont& font, const QString& text) {
    static QHash<QString, Hints> measured;
    const QString key = font.key() + QLatin1Char('\x1f') + text;
    const auto it = measured.constFind(key);
    if (it != measured.constEnd()) return *it;
    QLabel& label = ruler(text.isEmpty());
    // Every property as the text has it, none from the ruler's parents.
    QFont exact = font;
    exact.setResolveMask(QFont::AllPropertiesResolved);
    label.setFont(exact);
    if (!text.isEmpty()) label.setText(text);
    const Hints hints{label.sizeHint(), label.minimumSizeHint()};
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

CardText::CardText(QWidget* parent) : QWidget(parent) {
    static const bool accessible = (QAccessible::installFactory(card_text_accessible), true);
    Q_UNUSED(accessible);
    // A label's policy: layouts space and stretch it as they would a QLabel.
    setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::Label));
}

void CardText::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    updateGeometry();
    update();
    if (_eliding) _update_tool_tip();
    // Only a running screen reader needs telling; asking made an interface.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void CardText::set_eliding(bool eliding) {
    _eliding = eliding;
    updateGeometry();
}

void CardText::set_texts(const QString& shown, const QString& whole) {
    _whole = whole;
    setText(shown);
    _update_tool_tip();
}

void CardText::set_color(const QColor& color) {
    if (color == _color) return;
    _color = color;
    update();
}

QString CardText::painted_text() const {
    return _eliding ? elide::to_width(_text, fontMetrics(), contentsRect().width()) : _text;
}

QSize CardText::sizeHint() const { return measure(font(), _text).size; }

QSize CardText::minimumSizeHint() const {
    const QSize whole = measure(font(), _text).minimum;
    if (!_eliding) return whole;
    // Narrow enough for "..." alone: the layout may give it less than its text.
    const QFontMetrics metrics = fontMetrics();
    const int frame = whole.width() - metrics.horizontalAdvance(_text);
    return {std::min(whole.width(), std::max(0, frame) + metrics.horizontalAdvance(DOTS)), whole.height()};
}

void CardText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

void CardText::paintEvent(QPaintEvent*) {
    const QString shown = painted_text();
    if (shown.isEmpty()) return;
    // As QLabel puts a plain text: aligned by the direction of the text.
    const Qt::LayoutDirection direction = _text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter | Qt::Alignment(Qt::TextExpandTabs);
    const int flags = int(QStyle::visualAlignment(direction, align)) |
                      (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    QPainter painter(this);
    painter.setPen(_color);
    painter.drawText(contentsRect(), flags, shown);
}

void CardText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_eliding) _update_tool_tip();
}

void CardText::_update_tool_tip() {
    const bool cut = painted_text() != _text || _text != _whole;
    const QString tip = cut ? _whole : QString();
    if (toolTip() != tip) setToolTip(tip);
}
