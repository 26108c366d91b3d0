#include "utils/logging.h"

#include "utils/log_file.h"

#include <QDateTime>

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

namespace {

// Kept to the end of the process: other threads may still log while it exits.
RotatingLogFile* g_log_file = nullptr;
QtMessageHandler g_console = nullptr;

void to_file_and_console(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The text as the console prints it, so whatever the code masked before
    // logging is masked in the file too.
    if (RotatingLogFile* file = g_log_file)
        file->append(log_file::format_line(type, qFormatLogMessage(type, context, message),
                                           QDateTime::currentDateTime()));
    if (g_console)
        g_console(type, context, message);
}

} // namespace

namespace logging {
void install_log_format() {
    qSetMessagePattern(QStringLiteral("%{message}"));
}

QString install_log_file(const QString& folder) {
    g_log_file = new RotatingLogFile(folder);
    const QtMessageHandler previous = qInstallMessageHandler(to_file_and_console);
    if (previous != to_file_and_console)
        g_console = previous;
    return g_log_file->path();
}
} // namespace logging
