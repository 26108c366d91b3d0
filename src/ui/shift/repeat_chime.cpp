/*
 * Repeats the notification sound while an order waits: once started, the timer runs `check` every
 * `ALERT_CHECK_MS`, and the shift's `repeat_alert` decides whether this tick rings.
 */
#include "ui/shift/repeat_chime.h"

#include "ui/shift/shift.h"
#include "utils/constants.h"
#include "utils/sound.h"

RepeatChime::RepeatChime(Shift& shift, QObject* parent) : QObject(parent), _shift(shift) {
    connect(&_timer, &QTimer::timeout, this, &RepeatChime::check);
}

void RepeatChime::start() { _timer.start(constants::ALERT_CHECK_MS); }

void RepeatChime::check() {
    // One reading of the clock serves the waiting test, the due test and the record of the chime,
    // so all three agree on the moment.
    const QDateTime local = _shift.clock();
    const bool waiting =
        _shift.repeat_alert_enabled &&
        board::RepeatAlert::has_waiting_order(_shift.orders.in_order(), _shift.server_clock.now(local));
    if (!_shift.repeat_alert.due(_shift.repeat_alert_enabled, waiting, local)) return;
    _shift.repeat_alert.chimed(local);
    notification_sound().play();
}
