#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

// The automatic printing's memory across restarts: each order id it printed,
// when, and whether the service confirmed the print. Without it, an order
// printed but not confirmed (the confirmation failed, then the program was
// restarted) is printed again and the kitchen cooks it twice.
//
// Kept as one small JSON file in the per-user application data folder,
// written whole and atomically after every change. Entries older than three
// days are dropped. A file that cannot be read is moved aside and the ledger
// starts empty: printing never stops because of it.
class PrintLedger {
public:
    using Clock = std::function<QDateTime()>;

    struct Entry {
        QDateTime printed_at;
        bool confirmed = false;
    };

    // What the automatic printing does with an order the service lists as due.
    enum class Action {
        Print,    // never printed here: print it
        Confirm,  // printed already: only send the confirmation again
    };

    static constexpr int KEEP_DAYS = 3;
    static const char* const FILE_NAME;

    // `folder` holds the file; empty means the per-user application data
    // folder. Nothing is read until load().
    explicit PrintLedger(QString folder = QString(), Clock clock = {});

    // Reads the file and drops old entries. A missing file is an empty ledger.
    void load();

    Action action_for(qint64 order_id) const;
    std::optional<Entry> entry(qint64 order_id) const;
    std::size_t size() const { return static_cast<std::size_t>(_entries.size()); }

    // Each writes the file at once; false when it could not be written (the
    // ledger in memory is kept all the same).
    bool record_printed(qint64 order_id);
    bool record_confirmed(qint64 order_id);

    QString file_path() const;
    // Where an unreadable file was moved by the last load(); empty otherwise.
    QString moved_aside_to() const { return _moved_aside_to; }

    static QString default_folder();

private:
    bool _save();
    void _prune();
    void _move_aside(const QString& why);

    QString _folder;
    Clock _clock;
    QHash<qint64, Entry> _entries;
    QString _moved_aside_to;
};
