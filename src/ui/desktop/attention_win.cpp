/*
 * Flashes the taskbar button of the window behind a widget and logs whether the window was known;
 * a null widget is ignored.
 */
#include "ui/desktop/attention.h"
#include "ui/desktop/win32_desktop.h"
#include "utils/logging.h"

#include <QWidget>

namespace attention {

void request(QWidget* window) {
    if (!window)
        return;
    // winId() creates the native window if the widget has none yet.
    const bool known = win32_desktop::flash_until_active(reinterpret_cast<void*>(window->winId()));
    qCInfo(lcMainWindow, "FlashWindowEx: %s",
           known ? "botão da barra de tarefas piscando" : "janela desconhecida");
}

} // namespace attention
