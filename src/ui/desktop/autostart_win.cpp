/*
 * Treats the Run value as the setting: any text in it counts as on, even a command for another
 * path.
 */
#include "ui/desktop/autostart.h"
#include "ui/desktop/win32_desktop.h"

#include <QCoreApplication>
#include <QDir>

namespace autostart {

bool enabled() {
    return !win32_desktop::run_value().empty();
}

bool set_enabled(bool on, QString* error) {
    std::wstring command;
    // Quoted so that a path with spaces stays one argument. When switching off, the command stays
    // empty, which is what enabled() reads as off.
    if (on)
        command =
            (QLatin1Char('"') + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) +
             QLatin1Char('"'))
                .toStdWString();
    std::wstring why;
    const bool ok = win32_desktop::set_run_value(command, &why);
    if (!ok && error)
        *error = QString::fromStdWString(why);
    return ok;
}

} // namespace autostart
