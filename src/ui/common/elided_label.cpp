/*
 * Cuts a one-line text to the label's width and keeps the tool tip in step. The label's own text
 * stays uncut, so painting and resizing both work the cut out afresh through painted_text, and a
 * widened label gets its characters back.
 */
#include "ui/common/elided_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {
const QString DOTS = QStringLiteral("...");
}

QString elide::to_width(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    // Cut between characters as the reader sees them (an accent stays with
    // its letter, an emoji is never split).
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    // Stays 0 when not even one character fits beside the dots; the result is then the dots alone,
    // even if they are wider than `width`.
    qsizetype fits = 0;
    for (qsizetype at = boundaries.toNextBoundary(); at > 0; at = boundaries.toNextBoundary()) {
        // With 10-pixel letters and 15-pixel dots, "ABCDE" in 40 pixels passes "AB..." at 35,
        // stops at "ABC..." at 45, and gives "AB...".
        if (metrics.horizontalAdvance(text.left(at) + DOTS) > width) break;
        fits = at;
    }
    return text.left(fits) + DOTS;
}

void ElidedLabel::set_texts(const QString& shown, const QString& whole) {
    _whole = whole;
    setText(shown);
    _update_tool_tip();
}

QString ElidedLabel::painted_text() const {
    const int m = margin();
    return elide::to_width(text(), fontMetrics(), contentsRect().adjusted(m, m, -m, -m).width());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize whole = MeasuredLabel::minimumSizeHint();
    const int frame = whole.width() - fontMetrics().horizontalAdvance(text());
    // A base width of 80 with a 60-pixel text and 15-pixel dots gives 20 + 15 = 35; the outer min
    // keeps texts narrower than the dots at their own width.
    return {std::min(whole.width(), std::max(0, frame) + fontMetrics().horizontalAdvance(DOTS)), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = painted_text();
    if (shown == text()) {
        MeasuredLabel::paintEvent(event);
        return;
    }
    // As QLabel draws a plain one-line text, with the cut text.
    QPainter painter(this);
    drawFrame(&painter);
    const int m = margin();
    QStyleOption option;
    option.initFrom(this);
    const int flags = int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextForceLeftToRight;
    style()->drawItemText(&painter, contentsRect().adjusted(m, m, -m, -m), flags, option.palette, isEnabled(),
                          shown, foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    MeasuredLabel::resizeEvent(event);
    _update_tool_tip();
}

void ElidedLabel::_update_tool_tip() {
    // A shown text that differs from the whole counts as cut even when it fits.
    const bool cut = painted_text() != text() || text() != _whole;
    const QString tip = cut ? _whole : QString();
    if (toolTip() != tip) setToolTip(tip);
}
