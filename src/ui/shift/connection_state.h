#pragma once

#include <QString>
#include <QTime>
#include <optional>

// What the status line says about the link to the service, from the board
// polls' outcomes. Plain state; the window only shows the line it returns.
class ConnectionState {
public:
    struct Line {
        QString text;
        QString color;
        bool operator==(const Line&) const = default;
    };

    // A board poll has been waiting longer than the patience below.
    static Line waiting();
    // A poll failed with `error`. From the second poll in a row that got no
    // answer at all (`unanswered`), the line says the link is down and when
    // the last good poll was; a failure the service answered shows its error
    // and proves the link.
    Line failed(const QString& error, bool unanswered);
    // A poll got a list at `at`: the count of failures starts again.
    void succeeded(const QTime& at);
    // A request met the sign-in page.
    static Line session_lost();

    int failures_in_a_row() const { return _failures; }

    // How long a poll may wait before the line says so.
    static constexpr int PATIENCE_MS = 5000;

private:
    int _failures = 0;
    std::optional<QTime> _last_good;
};
