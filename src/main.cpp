#include "ui/login_dialog.h"
#include "ui/main_window.h"
#include "utils/constants.h"
#include "utils/logging.h"
#include "utils/sound.h"

#include <QApplication>

// Filled in by the start-up work.
int main(int argc, char* argv[]) {
    logging::install_log_format();
    constants::BASE_URL();
    notification_sound();
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    LoginDialog dialog;
    dialog.show();
    return app.exec();
}
