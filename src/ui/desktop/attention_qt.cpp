#include "ui/desktop/attention.h"

#include <QApplication>

namespace attention {

// 0: until the window is activated.
void request(QWidget* window) {
    QApplication::alert(window, 0);
}

} // namespace attention
