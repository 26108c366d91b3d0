#include "ui/app_shell.h"
#include "utils/constants.h"
#include "utils/log_file.h"
#include "utils/logging.h"
#include "utils/sound.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Configuration is fixed for the whole run: the environment is read here, once.
    constants::BASE_URL();
    constants::API();
    logging::install_log_format();

    // The chime's cache check (and, when needed, its background download)
    // starts before anything else, whether or not anybody signs in.
    notification_sound();

    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvana Ruvara"));
    QApplication::setOrganizationName(QStringLiteral("Korvana"));
    QApplication::setApplicationVersion(QStringLiteral("2.0.0"));
    // Set after the object exists so that a -style argument cannot override it.
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Needs the names above: the folder is per user and per application.
    logging::install_log_file(log_file::default_folder());

    AppShell shell;
    shell.start();
    return app.exec();
}
