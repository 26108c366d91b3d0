#include "ui/board/order_age.h"

#include <QStringView>

namespace board {

namespace {

// Reads 1 to `most` ASCII digits at `at`; false when there are none.
bool read_number(QStringView text, qsizetype& at, int most, int& value) {
    value = 0;
    qsizetype digits = 0;
    while (at < text.size() && digits < most) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9') break;
        value = value * 10 + (c - u'0');
        ++at;
        ++digits;
    }
    return digits > 0;
}

bool read_char(QStringView text, qsizetype& at, char16_t c) {
    if (at >= text.size() || text[at].unicode() != c) return false;
    ++at;
    return true;
}

} // namespace

std::optional<QDateTime> parse_server_time(const OptText& text) {
    if (!text)
        return std::nullopt;
    // The whole text, "YYYY-M-D H:M:S" with one or two digits past the year
    // (as the pattern SERVER_TIME_PATTERN reads it): no zone, no fractions,
    // no "T". Read by hand: every card reads its time on every poll.
    const QStringView t(*text);
    qsizetype at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Exactly four digits for the year.
    const bool ok = read_number(t, at, 4, year) && at == 4 && read_char(t, at, u'-') &&
                    read_number(t, at, 2, month) && read_char(t, at, u'-') && read_number(t, at, 2, day) &&
                    read_char(t, at, u' ') && read_number(t, at, 2, hour) && read_char(t, at, u':') &&
                    read_number(t, at, 2, minute) && read_char(t, at, u':') && read_number(t, at, 2, second);
    // The pattern's "$" also takes one final line feed.
    if (!ok || !(at == t.size() || (at + 1 == t.size() && t[at] == u'\n')))
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

const QString& SERVER_TIME_PATTERN() {
    static const QString pattern = QStringLiteral(
        "^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})$");
    return pattern;
}

QDateTime wall_clock(const QDateTime& local) {
    const QDateTime l = local.toLocalTime();
    return QDateTime(l.date(), l.time(), Qt::UTC);
}

void ServerClock::sync(const OptText& server_time, const QDateTime& local_now) {
    if (const auto server = parse_server_time(server_time))
        _offset_ms = wall_clock(local_now).msecsTo(*server);
}

QDateTime ServerClock::now(const QDateTime& local_now) const {
    return wall_clock(local_now).addMSecs(_offset_ms);
}

qint64 age_minutes(const QDateTime& created, const QDateTime& now) {
    const qint64 seconds = created.secsTo(now);
    return seconds <= 0 ? 0 : seconds / 60;
}

QString age_text(qint64 minutes) {
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString age_color(const OptText& status, qint64 minutes) {
    struct Thresholds {
        const char* status;
        qint64 amber;
        qint64 red;
    };
    static constexpr Thresholds table[] = {
        {"pending", 5, 10},
        {"accepted", 20, 30},
        {"preparation", 20, 30},
    };
    if (!status)
        return AGE_MUTED;
    for (const Thresholds& t : table) {
        if (*status != QLatin1String(t.status))
            continue;
        if (minutes >= t.red)
            return AGE_RED;
        return minutes >= t.amber ? AGE_AMBER : AGE_MUTED;
    }
    return AGE_MUTED;
}

AgeView age_view(const Order& order, const QDateTime& server_now) {
    // In the kitchen an order has waited since it was accepted, not since
    // the customer placed it.
    const bool in_kitchen = order.status == QStringLiteral("accepted") ||
                            order.status == QStringLiteral("preparation");
    std::optional<QDateTime> since = in_kitchen ? parse_server_time(order.accepted_at) : std::nullopt;
    if (!since)
        since = parse_server_time(order.created_at);
    if (!since)
        return {};
    const qint64 minutes = age_minutes(*since, server_now);
    return {true, age_text(minutes), age_color(order.status, minutes)};
}

bool RepeatAlert::has_waiting_order(const std::vector<OrderPtr>& orders,
                                    const QDateTime& server_now) {
    for (const OrderPtr& order : orders) {
        if (!order || order->status != QStringLiteral("pending"))
            continue;
        const auto created = parse_server_time(order->created_at);
        if (created && created->msecsTo(server_now) >= MIN_WAIT_MS)
            return true;
    }
    return false;
}

bool RepeatAlert::due(bool enabled, bool waiting_order, const QDateTime& local_now) const {
    if (!enabled || !waiting_order)
        return false;
    if (!_last_chime)
        return true;
    const qint64 since = _last_chime->msecsTo(local_now);
    // A clock set back leaves a negative gap: start the interval afresh
    // rather than staying silent until the clock catches up.
    return since >= INTERVAL_MS || since < 0;
}

} // namespace board
