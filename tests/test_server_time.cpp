// The server's date-time texts: the hand-written reader takes exactly the
// texts its pattern takes, and reads them the same, over a table of edge
// cases and a run of random texts made of the characters that matter.

#include "ui/board/order_age.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

namespace {

std::optional<QDateTime> by_pattern(const QString& text) {
    static const QRegularExpression re(board::SERVER_TIME_PATTERN());
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

TEST(ServerTime, ReadsWhatThePatternReads) {
    const char* cases[] = {
        "2026-01-01 12:00:00", "2026-1-1 1:2:3", "2026-01-01 12:00:00\n", "2026-01-01 12:00:00\n\n",
        "2026-01-01 12:00:00 ", " 2026-01-01 12:00:00", "2026-01-01T12:00:00", "2026-01-01 12:00",
        "2026-01-01 12:00:00.5", "20260-01-01 12:00:00", "226-01-01 12:00:00", "2026-001-01 12:00:00",
        "2026-02-30 12:00:00", "2026-02-28 24:00:00", "2026-02-28 23:60:00", "2026-02-28 23:59:60",
        "2024-02-29 23:59:59", "0000-01-01 00:00:00", "2026-13-01 00:00:00", "2026-00-10 00:00:00",
        "", "\n", "2026-01-01  12:00:00", "2026-01-01\t12:00:00", "2026-01-01 12:00:00Z",
        "2026-01-01 12:00:00+03:00", "٢٠٢٦-01-01 12:00:00", "2026-01-01 12:00:0", "2026-01-01 1:00:00",
    };
    for (const char* c : cases) {
        const QString text = QString::fromUtf8(c);
        EXPECT_EQ(board::parse_server_time(text), by_pattern(text)) << c;
    }
    EXPECT_EQ(board::parse_server_time(std::nullopt), std::nullopt);
}

TEST(ServerTime, RandomTextsAgreeWithThePattern) {
    std::mt19937 random(25);
    const QString alphabet = QStringLiteral("0123456789-: \nT0123456789");
    const QString seed = QStringLiteral("2026-01-01 12:00:00");
    for (int round = 0; round < 20000; ++round) {
        QString text = seed;
        // A few edits of a good text: most stay close to the form.
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const QChar c = alphabet.at(static_cast<qsizetype>(random() % alphabet.size()));
            const qsizetype at = static_cast<qsizetype>(random() % (text.size() + 1));
            switch (random() % 3) {
            case 0: text.insert(at, c); break;
            case 1: if (at < text.size()) text[at] = c; break;
            default: if (at < text.size()) text.remove(at, 1);
            }
        }
        ASSERT_EQ(board::parse_server_time(text), by_pattern(text)) << text.toStdString();
    }
}

} // namespace
