#pragma once

#include "api/json.h"
#include "services/print_ledger.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>

class ApiRunner;
class PrintObserver;
struct Shift;

// The automatic printing, on every printer of the station. Each poll, one
// step after the other:
//  1. follows the jobs handed over earlier that still wait in a queue, and
//     reads the queues of the printers holding them or seen stopped;
//  2. when this station prints (a printer chosen, automatic printing on):
//     reads the accepted orders on the print lane and hands each one to
//     every printer that has not had it yet, one job after the other on the
//     printer lane, each on record in the ledger (per order and printer)
//     before its job starts; a job the spooler still holds is followed for a
//     few seconds while its queue prints;
//  3. confirms to the service every order that every printer has printed,
//     and only those; a confirmation that fails is sent again at the next poll.
// A job is never sent twice: one still in a queue is only followed, and a
// printer that failed is tried again alone.
class AutoPrint : public QObject {
    Q_OBJECT
public:
    // The pauses between the readings of jobs just handed over, while their
    // queue prints; after the last one they wait for the next polls.
    static constexpr std::array<int, 5> FOLLOW_STEPS_MS = {100, 200, 400, 800, 1500};
    // Waiting past this long for the service shows on the printer status.
    static constexpr int PATIENCE_MS = 20000;

    // Every print's outcome, the queue's state and the jobs' changes are told
    // to `observer`.
    AutoPrint(Shift& shift, ApiRunner& runner, PrintObserver& observer, QObject* parent);

    // The repeating print poll.
    void start();
    QTimer* timer() { return &_timer; }

    // A timer tick; dropped while a poll is in flight or while the session
    // is lost, and when there is nothing to print, follow or confirm.
    void poll();
    // A poll at once, as after an acceptance made at this station, when this
    // station prints. Asked while one is in flight, one more runs right after
    // it, however many times it was asked.
    void poll_soon();
    bool in_flight() const { return _in_flight; }

    void set_patience_ms(int ms) { _patience.setInterval(ms); }

private:
    using Record = PrintLedger::Record;

    bool _prints_here() const;
    // Reads every unfinished job (and the queue in force when it matters),
    // then `then`.
    void _follow(std::function<void()> then);
    void _fetch_list();
    void _on_list(const Json& envelope);
    void _print_next();
    void _on_printed(qint64 id, const QString& printer, const Json& result);
    void _follow_fresh(std::size_t step);
    void _job_finished(const Record& record);
    // Every printer of the station has printed the order (or it waits only
    // for its confirmation).
    bool _printed_everywhere(qint64 order) const;
    void _confirm_printed();
    void _confirm_next();
    void _finish();
    // The ledger's changes, each told to the observer when the file could
    // not be written (or could again).
    void _ledger_set(qint64 order, const QString& printer, PrintLedger::State state, const QString& job = {});
    void _ledger_remove(qint64 order, const QString& printer);
    // The service is asked something the poll waits for; it answered.
    void _ask_server();
    void _answered();

    Shift& _shift;
    ApiRunner& _runner;
    PrintObserver& _observer;
    QTimer _timer;
    QTimer _patience;
    bool _in_flight = false;
    bool _again = false;            // a poll was asked while one was in flight
    bool _waiting_shown = false;    // the patience ran out on this request
    std::deque<Json> _queue;        // the records of this poll still to look at
    Json _record;                   // the record being printed, on each printer in turn
    qint64 _record_id = 0;
    std::deque<QString> _printers_left; // the printers it has still to be looked at on
    Json _store;
    QSet<qint64> _fresh;            // handed over in this poll
    QSet<qint64> _warned_unfinished; // logged once as waiting in a queue
    std::deque<qint64> _to_confirm;
};
