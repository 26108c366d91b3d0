/*
 * Builds the shared dark style sheets as text; the combo box sheet is the field sheet for
 * `QComboBox` with rules for its arrow and popup list appended.
 */
#include "ui/styles.h"

namespace styles {

QString dark_field(const QString& widget_class, const QString& padding, int font_px) {
    // The class fills both "%1" places, so the focus rule follows the same selector. With "8px"
    // and 13, the text reads "padding: 8px; font-size: 13px;".
    return QStringLiteral("%1 { background: #1e293b; border: 1px solid #334155; border-radius: 8px;"
                          " color: #f1f5f9; padding: %2; font-size: %3px; }"
                          "%1:focus { border: 1px solid #6366f1; }")
        .arg(widget_class, padding, QString::number(font_px));
}

QString dark_combo(const QString& padding, int font_px) {
    return dark_field(QStringLiteral("QComboBox"), padding, font_px) +
           QStringLiteral("QComboBox::drop-down { border: none; }"
                          "QComboBox QAbstractItemView { background: #1e293b; color: #f1f5f9;"
                          " border: 1px solid #334155; selection-background-color: #3730a3; }");
}

} // namespace styles
