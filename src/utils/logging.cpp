#include "utils/logging.h"

// QtWarningMsg as the threshold: debug and info are dropped by default.
Q_LOGGING_CATEGORY(lcMain, "korvana.main", QtWarningMsg)
Q_LOGGING_CATEGORY(lcClient, "korvana.api.client", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHttp, "korvana.api.http", QtWarningMsg)
Q_LOGGING_CATEGORY(lcModels, "korvana.api.models", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPrinter, "korvana.services.printer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSound, "korvana.utils.sound", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLoginDialog, "korvana.ui.login_dialog", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMainWindow, "korvana.ui.main_window", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDialogs, "korvana.ui.dialogs", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPrinterDialog, "korvana.ui.printer_dialog", QtWarningMsg)

namespace logging {
void install_log_format() {
    qSetMessagePattern(QStringLiteral("%{message}"));
}
} // namespace logging
