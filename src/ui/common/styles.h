#pragma once

#include <QString>

class QDialog;
class QVBoxLayout;

class QAbstractScrollArea;
class QColor;
class QWidget;

// Style sheets shared by several windows.
namespace styles {

// The window colour of the dark dialogs.
inline constexpr const char* WINDOW_BG = "#0f172a";

// The background rule of a dark dialog, written for the dialog's own class.
// A rule for QDialog would also reach the message boxes the dialog opens
// (they are dialogs and its children), painting them dark under Fusion's
// black text; a rule for the dialog's class reaches the dialog alone.
QString dialog_background(const QWidget* dialog);
// The title at the top of a dialog.
QString dialog_title();

// How much room a dialog leaves around and between its parts: the settings
// dialogs more, the order dialogs less.
enum class DialogRoom { Roomy, Compact };
// A dialog's frame, as every dialog opens: the dark background, a column
// with the room's margins and spacing, and the title on top. Returns the
// column, for the rest of the dialog.
QVBoxLayout* dialog_frame(QDialog* dialog, const QString& title, DialogRoom room);

// The dark field of line edits, text edits and combo boxes: slate fill and
// border, 8px radius, light text, indigo border when focused. Each window
// picks its own padding and text size.
QString dark_field(const QString& widget_class, const QString& padding, int font_px);

// A dark field for a QComboBox, with a borderless arrow and a dark popup list.
// The popup's frame and scroll bar are dark too: the popup is a window of its
// own and would otherwise show light bands and a light bar around the list.
QString dark_combo(const QString& padding, int font_px);

// Scroll bars for a dark surface: a slim slate handle on a clear track, no
// arrow buttons. Styling the bar alone leaves Qt drawing its light arrows and
// track, so every part is given here.
QString dark_scroll_bars();
// That look on `area`'s own scroll bars (see dark_scroll_bars.h), so that the
// area and what it scrolls stay free of style sheets.
void dark_scroll_bars_on(QAbstractScrollArea* area);

// The buttons that end a settings dialog: "Cancelar" in slate, "Salvar" in
// indigo, both 12px bold on 10px 20px of padding.
QString cancel_button();
QString save_button();

// A palette under which Fusion draws check and radio indicators for a dark
// window: a slate disc with a light ring and a light mark, each clearly set
// off from #0f172a.
void apply_dark_indicator_palette(QWidget* widget);

// Makes a small label (a badge) keep its own height in a taller row, centred
// there, instead of stretching to the row's height.
void keep_own_height(QWidget* widget);

// The largest corner radius Qt still draws on a box `height` pixels high:
// a radius over half the height is ignored and the corners come out square.
int pill_radius(int height);

// The WCAG contrast ratio of two colours, from 1 (same) to 21 (black on
// white).
double contrast_ratio(const QColor& a, const QColor& b);

} // namespace styles
