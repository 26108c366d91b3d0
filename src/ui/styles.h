#pragma once

#include <QString>

// Style sheets shared by several windows.
namespace styles {

// The dark field of line edits, text edits and combo boxes: slate fill and
// border, 8px radius, light text, indigo border when focused. Each window
// picks its own padding and text size.
QString dark_field(const QString& widget_class, const QString& padding, int font_px);

// A dark field for a QComboBox, with a borderless arrow and a dark popup list.
QString dark_combo(const QString& padding, int font_px);

} // namespace styles
