#pragma once

#include <QSize>

class QDialog;

// How the main window opens on a screen. On a screen whose free area (the
// screen less its task bars) holds the window's usual sizes nothing changes.
// On a smaller one (a 1366 x 768 counter laptop) the window opens maximised
// within that area and its minimum shrinks to fit, so the header and every
// column stay on screen; the columns scroll.
namespace window_fit {

// Room kept for the window manager's title bar and borders when the window
// has to fit a small free area.
inline constexpr QSize FRAME_ALLOWANCE{8, 40};

struct Fit {
    QSize minimum;
    QSize size;
    bool maximise = false;
};

Fit fit(const QSize& available, const QSize& minimum, const QSize& preferred);

// The height a dialog may take on a free area `available` high, its frame
// allowed for.
int dialog_room(int available);

// Keeps a dialog within its screen's free height when it shows: a dialog
// taller than the room gets the room's height, its content scrolling inside
// (a content of its own that scrolls is left to do so). A dialog that fits
// is left exactly as it is.
void keep_on_screen(QDialog* dialog);

} // namespace window_fit
