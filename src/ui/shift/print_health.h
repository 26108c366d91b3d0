#pragma once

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

    // `clock` gives the local time of each failure; empty = the system clock.
    explicit PrintHealth(std::function<QDateTime()> clock = {});

    void print_succeeded(Kind kind, std::optional<qint64> order_id) override;
    void print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason) override;

    // Another printer was chosen: what was known of the old one no longer
    // holds. The badges stay until their orders print.
    void printer_changed();

    // The status line for the printer button; nothing while no printer is chosen.
    Status status(bool printer_chosen) const;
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
};
