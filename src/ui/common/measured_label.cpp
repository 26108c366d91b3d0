/*
 * Keeps one table of size hints for the whole process, shared by the labels through a static
 * local, so a size measured by one label answers for others with the same key. A font change
 * empties the label's cached font key, and the next lookup writes it afresh.
 */
#include "ui/common/measured_label.h"

#include <QEvent>
#include <QHash>

void MeasuredLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        _font_key.clear();
    QLabel::changeEvent(event);
}

const QString& MeasuredLabel::font_id() const {
    if (_font_key.isEmpty())
        _font_key = font().key();
    return _font_key;
}

QSize MeasuredLabel::_measured(bool minimum) const {
    static QHash<QString, QSize> measured;
    // The style sheet's font is the one measured.
    ensurePolished();
    // The separators keep neighbouring parts from running together, and the m or s part gives
    // minimum and preferred sizes their own entries.
    const QString key = objectName() + QLatin1Char('\x1f') + font_id() +
                        (minimum ? QLatin1String("\x1fm") : QLatin1String("\x1fs")) + QLatin1Char('\x1f') +
                        text();
    const auto it = measured.constFind(key);
    if (it != measured.constEnd())
        return *it;
    const QSize size = minimum ? QLabel::minimumSizeHint() : QLabel::sizeHint();
    if (measured.size() >= 512) // courier names: keep the memory bounded
        measured.clear();
    measured.insert(key, size);
    return size;
}
