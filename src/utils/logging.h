#pragma once

#include <QLoggingCategory>

// One category per module. Debug and info are off unless QT_LOGGING_RULES
// turns them on; warnings and errors reach standard error as the bare text
// (see install_log_format).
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
} // namespace logging
