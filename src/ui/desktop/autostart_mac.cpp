/*
 * Treats the LaunchAgent file itself as the setting: it is on while the file is present. Switching
 * on rewrites the file with the running program's current path, so doing it again after the
 * program has moved updates the entry.
 */
#include "ui/desktop/autostart.h"
#include "ui/desktop/autostart_files.h"

#include <QCoreApplication>

namespace autostart {

bool enabled() {
    return autostart_files::present(autostart_files::launch_agent_path());
}

bool set_enabled(bool on, QString* error) {
    const QString path = autostart_files::launch_agent_path();
    if (!on)
        return autostart_files::remove(path, error);
    return autostart_files::write(
        path, autostart_files::launch_agent(QCoreApplication::applicationFilePath()), error);
}

} // namespace autostart
