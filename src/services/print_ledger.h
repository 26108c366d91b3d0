#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The automatic printing's memory across restarts: for each order and
// printer, how far its ticket got. Without it, an order printed but not
// confirmed (the confirmation failed, then the program was restarted) is
// printed again and the kitchen cooks it twice; and a job still waiting in a
// stopped queue would be sent a second time.
//
// Kept as one small JSON file in the per-user application data folder,
// written whole and atomically after every change. Records older than three
// days are dropped, except jobs still unfinished. A file that cannot be read
// is moved aside and the ledger starts empty: printing never stops because
// of it. The file of the version before, which kept one entry per order
// ({"id", "printed_at", "confirmed"}), is read too.
class PrintLedger {
public:
    using Clock = std::function<QDateTime()>;

    enum class State {
        HandingOver, // written before the job is started
        Unfinished,  // the spooler holds the job (`job`), not printed yet
        Printed,     // the job finished; the service has not heard it yet
        Confirmed,   // the service accepted the confirmation
    };

    struct Record {
        qint64 order = 0;
        QString printer;  // empty: kept by the version before, which did not say
        State state = State::HandingOver;
        QString job;      // the spooler's job id, while unfinished
        QDateTime since;  // when it came to this state
        bool operator==(const Record&) const = default;
    };

    // What the automatic printing does with an order the service lists as due.
    enum class Action {
        Print,   // never handed over here: print it
        Follow,  // its job waits in a queue: never send it again
        Confirm, // printed: only the confirmation is missing
        Done,    // confirmed: nothing
    };

    static constexpr int KEEP_DAYS = 3;
    static const char* const FILE_NAME;

    // `folder` holds the file; empty means the per-user application data
    // folder. Nothing is read until load().
    explicit PrintLedger(QString folder = QString(), Clock clock = {});

    // Reads the file and drops old records. A missing file is an empty ledger.
    void load();

    // Over every record of the order: the furthest one decides. A record
    // left handing over (the program stopped while starting the job) does
    // not count yet.
    Action action_for(qint64 order_id) const;
    // The same for the order on one printer: its record, and a record of the
    // version before (which named no printer and stands for every printer).
    Action action_for(qint64 order_id, const QString& printer) const;
    // Whether the order may be confirmed to the service: a job of it has
    // printed, none is still handing over or in a queue, and each of
    // `printers` (the station's, while it prints) has printed it.
    bool ready_to_confirm(qint64 order_id, const QStringList& printers) const;
    // The orders with a record in `state`, each once, in the order of their
    // first record.
    std::vector<qint64> orders_in(State state) const;
    std::optional<Record> record(qint64 order_id, const QString& printer) const;
    // In the order they were first written.
    std::vector<Record> records() const { return _records; }
    std::vector<Record> records_in(State state) const;
    std::size_t size() const { return _records.size(); }

    // Puts the order's record for this printer in `state` (since now) and
    // writes the file at once; false when it could not be written (the
    // ledger in memory is kept all the same, and the file as it was).
    bool set(qint64 order_id, const QString& printer, State state, const QString& job = QString());
    // Forgets the record: its job never started.
    bool remove(qint64 order_id, const QString& printer);

    QString file_path() const;
    // Where an unreadable file was moved by the last load(); empty otherwise.
    QString moved_aside_to() const { return _moved_aside_to; }
    // Why the last write failed, in the operator's words ("disco cheio");
    // empty once a write succeeded. Each cause is logged once until then.
    QString unwritable_reason() const { return _unwritable; }

    static QString default_folder();
    static QString state_name(State state);

private:
    bool _save();
    bool _write(const std::string& text);
    void _failed(const QString& reason, const QString& detail);
    void _prune();
    void _move_aside(const QString& why);

    QString _folder;
    Clock _clock;
    std::vector<Record> _records;
    QString _moved_aside_to;
    QString _unwritable;
};
