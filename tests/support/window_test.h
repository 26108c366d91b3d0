#pragma once

#include "services/print_ledger.h"
#include "ui/main_window.h"
#include "utils/constants.h"

#include <QFile>
#include <QTimer>

// What every test of the real main window starts from.
namespace window_test {

// No stored settings, and no automatic prints remembered from an earlier test
// or run.
inline void forget_settings_and_prints() {
    auto settings = constants::open_settings();
    settings->clear();
    settings->sync();
    QFile::remove(PrintLedger().file_path());
}

// The board poll, the first poll and the print poll run only when the test
// says so.
inline void stop_poll_timers(MainWindow& window) {
    for (QTimer* timer : {window.poll_timer, window.first_poll_timer, window.print_timer}) timer->stop();
}

} // namespace window_test
