#pragma once

#include <QLabel>
#include <QString>

// A label that measures each text once. Its size hints are remembered per
// style (the object name the style sheets select on), font and text, and
// serve every later label of the same kind: colour emoji come from a bitmap
// font whose glyphs Qt decodes again on every measurement, and a window built
// again and again (the board's cards, the sign-in dialog) shows the same
// texts each time.
class MeasuredLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return _measured(false); }
    QSize minimumSizeHint() const override { return _measured(true); }

protected:
    void changeEvent(QEvent* event) override;
    // The font's key, kept until the font changes: writing it out is a good
    // part of a lookup, and layouts ask for the size hints many times.
    const QString& font_id() const;

private:
    QSize _measured(bool minimum) const;

    mutable QString _font_key;
};
