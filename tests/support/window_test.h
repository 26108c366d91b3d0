#pragma once

#include "services/print_ledger.h"
#include "ui/main_window.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_keyboard.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"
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
    for (QTimer* timer : {window.board_poll().timer(), window.board_poll().first_timer(), window.auto_print().timer()}) timer->stop();
}

} // namespace window_test
