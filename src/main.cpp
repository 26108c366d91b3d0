#include "ui/app_shell.h"
#include "ui/desktop/single_instance.h"
#include "utils/constants.h"
#include "utils/log_file.h"
#include "utils/logging.h"
#include "utils/sound.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStandardPaths>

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
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/korvana-ruvara.png")));

    // One program per user and data folder: a second start brings the first
    // to the front and ends.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    if (!instance.claim()) {
        QObject::connect(&instance, &SingleInstance::handed_over, &app, [](bool reached) {
            if (!reached)
                QMessageBox::information(nullptr, QStringLiteral("Korvana Ruvara"),
                                         QStringLiteral("O Korvana Ruvara já está aberto neste computador."));
            QCoreApplication::exit(0);
        });
        instance.hand_over();
        return app.exec();
    }

    AppShell shell;
    QObject::connect(&instance, &SingleInstance::show_requested, &shell, &AppShell::bring_to_front);
    shell.start();
    return app.exec();
}
