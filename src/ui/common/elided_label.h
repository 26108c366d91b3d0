#pragma once

#include "ui/common/measured_label.h"

#include <QString>

// A one-line label for a text that may not fit: when the label is narrower
// than its text it shows the text's first characters followed by "...", and
// its tool tip tells the whole. As wide as its text, it paints as a QLabel.
class ElidedLabel : public MeasuredLabel {
public:
    using MeasuredLabel::MeasuredLabel;

    // `shown` is the text as the label puts it when there is room; `whole`
    // what its tool tip tells when the label shows less of it.
    void set_texts(const QString& shown, const QString& whole);
    // What the label paints now: its text, or the text cut to its width.
    QString painted_text() const;

    // Narrow enough for "..." alone: the layout may give it less than its text.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _update_tool_tip();

    QString _whole;
};

namespace elide {
// The longest start of `text` (whole characters) that, followed by "...",
// fits in `width` pixels of `metrics`; the text itself when it fits whole.
QString to_width(const QString& text, const class QFontMetrics& metrics, int width);
} // namespace elide
