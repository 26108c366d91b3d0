#pragma once

#include "api/json.h"

#include <QObject>
#include <QTimer>
#include <deque>

class ApiRunner;
class PrintObserver;
struct Shift;

// The automatic printing: reads the accepted orders on the print lane, prints
// each one not yet printed in this run on the printer lane, one after the
// other, and confirms it to the service. A poll does not start while the
// previous one is still printing, so an order never prints twice.
class AutoPrint : public QObject {
    Q_OBJECT
public:
    // Every print's outcome is told to `observer`.
    AutoPrint(Shift& shift, ApiRunner& runner, PrintObserver& observer, QObject* parent);

    // The repeating print poll.
    void start();
    QTimer* timer() { return &_timer; }

    // A timer tick; dropped without a printer, while a poll is in flight or
    // while the session is lost.
    void poll();
    bool in_flight() const { return _in_flight; }

private:
    void _on_list(const Json& envelope);
    void _print_next();
    void _finish();

    Shift& _shift;
    ApiRunner& _runner;
    PrintObserver& _observer;
    QTimer _timer;
    bool _in_flight = false;
    std::deque<Json> _queue; // the records of this poll still to look at
    Json _store;
};
