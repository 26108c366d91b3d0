#pragma once

#include <QSize>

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

} // namespace window_fit
