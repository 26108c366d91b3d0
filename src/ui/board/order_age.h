#pragma once

#include "api/models.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// How long each order has waited, read against the service's clock, and the
// repeating chime for orders nobody has accepted yet. Plain decisions: the
// window owns the timers and the labels.
namespace board {

// The workstation's clock; injected by tests.
using Clock = std::function<QDateTime()>;

// A server date-time text ("%Y-%m-%d %H:%M:%S", local time, no zone) as a
// wall-clock reading, or nothing for any other form. Wall-clock readings
// carry the UTC spec so that differences are plain arithmetic on the texts,
// free of the workstation's time-zone rules.
std::optional<QDateTime> parse_server_time(const OptText& text);
// The form parse_server_time reads, as a regular expression (for tests).
const QString& SERVER_TIME_PATTERN();

// A local QDateTime as a wall-clock reading (see above).
QDateTime wall_clock(const QDateTime& local);

// The service's clock as seen from the workstation: the offset between the
// order list's `server_time` and the local clock when that answer arrived.
class ServerClock {
public:
    // An answer without a readable `server_time` keeps the last offset.
    void sync(const OptText& server_time, const QDateTime& local_now);
    // The server's wall-clock time now.
    QDateTime now(const QDateTime& local_now) const;
    qint64 offset_ms() const { return _offset_ms; }

private:
    qint64 _offset_ms = 0;
};

// Whole minutes from `created` to `now`; a creation in the future (clocks a
// little apart) reads as 0.
qint64 age_minutes(const QDateTime& created, const QDateTime& now);

// "0 min", "12 min", "1 h 05".
QString age_text(qint64 minutes);

// Colour of an age by the order's status: waiting orders warn early, orders
// in the kitchen later, ready and on-route orders never.
inline const QString AGE_MUTED = QStringLiteral("#64748b");
inline const QString AGE_AMBER = QStringLiteral("#f59e0b");
inline const QString AGE_RED = QStringLiteral("#ef4444");
QString age_color(const OptText& status, qint64 minutes);

// What the card's age label shows: the age from `created_at`, or in the
// kitchen from `accepted_at` when that reads; `shown` false when neither does.
struct AgeView {
    bool shown = false;
    QString text;
    QString color;
    bool operator==(const AgeView&) const = default;
};
AgeView age_view(const Order& order, const QDateTime& server_now);

// The repeating chime: while some pending order has waited at least a
// minute, one chime every 30 s, never closer than 30 s to any other chime
// (the poll's new-order chime included).
class RepeatAlert {
public:
    static constexpr qint64 MIN_WAIT_MS = 60'000;
    static constexpr qint64 INTERVAL_MS = 30'000;

    // True when one of these orders is pending and has waited MIN_WAIT_MS.
    static bool has_waiting_order(const std::vector<OrderPtr>& orders, const QDateTime& server_now);

    // A chime was played, or scheduled to play, at `local_now`.
    void chimed(const QDateTime& local_now) { _last_chime = local_now; }
    // Whether the repeat chime is due now.
    bool due(bool enabled, bool waiting_order, const QDateTime& local_now) const;
    std::optional<QDateTime> last_chime() const { return _last_chime; }

private:
    std::optional<QDateTime> _last_chime;
};

} // namespace board
