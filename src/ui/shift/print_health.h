#pragma once

#include "services/print_queue.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// What the printing flows report once a print has been tried. Whoever runs a
// print (the automatic printing, the reprint, the printer dialog's test page)
// tells one of these; the board turns it into its printer status and badges.
class PrintObserver {
public:
    enum class Kind { Automatic, Reprint, TestPage };

    virtual ~PrintObserver() = default;
    // `order_id` is absent for the test page.
    virtual void print_succeeded(Kind kind, std::optional<qint64> order_id) = 0;
    virtual void print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason) = 0;
    // The spooler's view of a printer's queue, read after a job was handed
    // over and while jobs wait in it.
    virtual void queue_seen(const QString& printer, const print_queue::QueueState& state) {
        (void)printer;
        (void)state;
    }
    // Jobs were handed over, finished or confirmed: the cards' badges may change.
    virtual void jobs_changed() {}
    // The accepted-orders request has waited past its patience (true), or
    // was answered (false).
    virtual void waiting_for_server(bool waiting) { (void)waiting; }
};

// What the printer status beside the printer button is made of.
struct PrinterStatusFacts {
    bool printer_chosen = false;
    print_queue::QueueState queue;     // of the printer in force, as last seen
    std::optional<QDateTime> failing_since; // the last automatic print failed
    QString failure_reason;
    QString ledger_unwritable;         // why the print ledger cannot be written
    bool waiting_for_server = false;   // an automatic-printing poll waits past 20 s
    bool prints_here = true;           // this station prints automatically
    bool printed = false;              // the last print reached the printer
};

// The printer's health as the board shows it: the status text next to the
// printer button and the orders whose automatic print failed at the last try.
class PrintHealth : public PrintObserver {
public:
    struct Status {
        QString text;     // empty: nothing is shown
        QString color;
        QString tool_tip;
        bool operator==(const Status&) const = default;
    };

    // The one state shown, the first of these that holds: the queue stopped,
    // the last automatic print failed, the ledger not written, the server
    // keeping a poll waiting, this station not printing, the last print
    // succeeded; else nothing.
    static Status status_of(const PrinterStatusFacts& facts);

    // `clock` gives the local time of each failure; empty = the system clock.
    explicit PrintHealth(std::function<QDateTime()> clock = {});

    void print_succeeded(Kind kind, std::optional<qint64> order_id) override;
    void print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason) override;
    // For the printer in force; its owner filters the others out.
    void queue_seen(const QString& printer, const print_queue::QueueState& state) override;
    void waiting_for_server(bool waiting) override { _waiting = waiting; }

    // Another printer was chosen: what was known of the old one no longer
    // holds. The badges stay until their orders print.
    void printer_changed();

    // Why the print ledger cannot be written; empty when it can.
    void set_ledger_unwritable(const QString& reason) { _ledger_unwritable = reason; }

    // The status line for the printer button.
    Status status(bool printer_chosen, bool prints_here = true) const;
    // The queue in force as last seen.
    const print_queue::QueueState& queue() const { return _queue; }
    // The order's automatic print failed at its last try and it has not printed since.
    bool unprinted(qint64 order_id) const { return _unprinted.contains(order_id); }
    const QSet<qint64>& unprinted_ids() const { return _unprinted; }

private:
    enum class State { Unknown, Ready, Failing };

    std::function<QDateTime()> _clock;
    State _state = State::Unknown;
    QDateTime _first_failure;  // first failure of the current run of failures
    QString _reason;           // reason of the latest failure
    QSet<qint64> _unprinted;
    print_queue::QueueState _queue;
    bool _waiting = false;
    QString _ledger_unwritable;
};
