#pragma once

#include "services/print_queue.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// What the printing flows report once a print has been tried. Whoever runs a
// print (the automatic printing, the reprint, the printer dialog's test page)
// tells one of these; the board turns it into its printer status and badges.
// `printer` names the printer the print went to (empty: not said).
class PrintObserver {
public:
    enum class Kind { Automatic, Reprint, TestPage };

    virtual ~PrintObserver() = default;
    // `order_id` is absent for the test page.
    virtual void print_succeeded(Kind kind, std::optional<qint64> order_id, const QString& printer = {}) = 0;
    virtual void print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason,
                              const QString& printer = {}) = 0;
    // The spooler's view of a printer's queue, read after a job was handed
    // over and while jobs wait in it (a network printer's status answer).
    virtual void queue_seen(const QString& printer, const print_queue::QueueState& state) {
        (void)printer;
        (void)state;
    }
    // Jobs were handed over, finished or confirmed: the cards' badges may change.
    virtual void jobs_changed() {}
    // The accepted-orders request has waited past its patience (true), or
    // was answered (false).
    virtual void waiting_for_server(bool waiting) { (void)waiting; }
    // The print ledger could not be written, and why (empty: it was written).
    virtual void ledger_unwritable(const QString& reason) { (void)reason; }
};

// What the printer status beside the printer button is made of, for one
// printer and the station.
struct PrinterStatusFacts {
    bool printer_chosen = false;
    QString printer;                   // its name, for the tool tip (empty: not named)
    print_queue::QueueState queue;     // as last seen
    std::optional<QDateTime> failing_since; // the last automatic print failed
    QString failure_reason;
    QString ledger_unwritable;         // why the print ledger cannot be written
    bool waiting_for_server = false;   // an automatic-printing poll waits past 20 s
    bool prints_here = true;           // this station prints automatically
    bool printed = false;              // the last print reached the printer
};

// The printers' health as the board shows it: the status text next to the
// printer button and the orders whose automatic print failed at the last try,
// with the printers still missing them.
class PrintHealth : public PrintObserver {
public:
    struct Status {
        QString text;     // empty: nothing is shown
        QString color;
        QString tool_tip;
        bool operator==(const Status&) const = default;
    };

    // The one state shown, the first of these that holds: the queue stopped,
    // the last automatic print failed, the paper near its end, the ledger not
    // written, the server keeping a poll waiting, this station not printing,
    // the last print succeeded; else nothing. The tool tip names the printer.
    static Status status_of(const PrinterStatusFacts& facts);
    // Over a station's printers (in their order): the printer whose state
    // comes first; "● Impressora pronta" only when every printer is ready.
    static Status status_of(const std::vector<PrinterStatusFacts>& printers);

    // `clock` gives the local time of each failure; empty = the system clock.
    explicit PrintHealth(std::function<QDateTime()> clock = {});

    void print_succeeded(Kind kind, std::optional<qint64> order_id, const QString& printer = {}) override;
    void print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason,
                      const QString& printer = {}) override;
    void queue_seen(const QString& printer, const print_queue::QueueState& state) override;
    void waiting_for_server(bool waiting) override { _waiting = waiting; }
    void ledger_unwritable(const QString& reason) override { set_ledger_unwritable(reason); }

    // Other printers were chosen: what was known of the others no longer
    // holds. The badges stay until their orders print.
    void printer_changed();
    void keep_only(const QStringList& printers);

    // Why the print ledger cannot be written; empty when it can.
    void set_ledger_unwritable(const QString& reason) { _ledger_unwritable = reason; }
    QString ledger_unwritable() const { return _ledger_unwritable; }

    // The status line for the printer button, over the station's printers.
    Status status(const QStringList& printers, bool prints_here = true) const;
    // The same for one printer whose name is not told.
    Status status(bool printer_chosen, bool prints_here = true) const;
    // The printer's queue as last seen.
    print_queue::QueueState queue(const QString& printer = {}) const;
    // The order's automatic print failed at its last try and it has not printed since.
    bool unprinted(qint64 order_id) const { return _unprinted.contains(order_id); }
    QSet<qint64> unprinted_ids() const;
    // The printers that still miss the order, in the order they failed.
    QStringList missing_printers(qint64 order_id) const { return _unprinted.value(order_id); }

private:
    enum class State { Unknown, Ready, Failing };
    struct Printer {
        State state = State::Unknown;
        QDateTime first_failure;  // first failure of the current run of failures
        QString reason;           // reason of the latest failure
        print_queue::QueueState queue;
    };

    PrinterStatusFacts _facts(const QString& printer, bool prints_here) const;

    std::function<QDateTime()> _clock;
    QMap<QString, Printer> _printers;
    QMap<qint64, QStringList> _unprinted;
    bool _waiting = false;
    QString _ledger_unwritable;
};
