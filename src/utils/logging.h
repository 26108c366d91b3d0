#pragma once

#include <QLoggingCategory>

// One category per module. Debug and info are off unless QT_LOGGING_RULES
// turns them on; warnings and errors reach standard error as the bare text
// (see install_log_format), and also to the log file once install_log_file
// has run.
Q_DECLARE_LOGGING_CATEGORY(lcMain)
Q_DECLARE_LOGGING_CATEGORY(lcClient)
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
Q_DECLARE_LOGGING_CATEGORY(lcModels)
Q_DECLARE_LOGGING_CATEGORY(lcPrinter)
Q_DECLARE_LOGGING_CATEGORY(lcSound)
Q_DECLARE_LOGGING_CATEGORY(lcLoginDialog)
Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)
Q_DECLARE_LOGGING_CATEGORY(lcDialogs)
Q_DECLARE_LOGGING_CATEGORY(lcPrinterDialog)

namespace logging {
// Bare message text, no category prefix.
void install_log_format();

// Every message that reaches the console also goes, with the same text, to a
// rotating log file in `folder` (five files of 1 MB). A program of the Windows
// GUI subsystem has no standard error: this file is where its warnings and
// errors can be read. Returns the file's path.
QString install_log_file(const QString& folder);
} // namespace logging
