#pragma once

class QWidget;

// Asks the desktop to draw the operator's eye to `window` until it is brought
// to the front: the urgency hint on X11 (QApplication::alert), the flashing
// taskbar button on Windows (FlashWindowEx). One file per platform.
namespace attention {

void request(QWidget* window);

} // namespace attention
