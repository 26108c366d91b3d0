// The automatic printing's ledger on real files: what it remembers across a
// restart, what it forgets after three days, and what it does with a file it
// cannot read.

#include "services/print_ledger.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// A clock the test moves by hand.
struct TestClock {
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(20, 0), Qt::UTC);
    PrintLedger::Clock fn() {
        return [this] { return now; };
    }
};

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PrintLedger, RemembersPrintsAndConfirmationsAcrossARestart) {
    QTemporaryDir dir;
    TestClock clock;
    {
        PrintLedger ledger(dir.path() + "/nested/folder", clock.fn());
        ledger.load();  // no file yet: empty, nothing moved
        EXPECT_EQ(ledger.size(), 0u);
        EXPECT_TRUE(ledger.moved_aside_to().isEmpty());
        EXPECT_EQ(ledger.action_for(7), PrintLedger::Action::Print);

        EXPECT_TRUE(ledger.record_printed(7));  // the folder is created
        EXPECT_TRUE(ledger.record_printed(8));
        EXPECT_TRUE(ledger.record_confirmed(8));
    }
    PrintLedger again(dir.path() + "/nested/folder", clock.fn());
    again.load();
    EXPECT_EQ(again.size(), 2u);
    EXPECT_EQ(again.action_for(7), PrintLedger::Action::Confirm);
    EXPECT_EQ(again.action_for(8), PrintLedger::Action::Confirm);
    EXPECT_EQ(again.action_for(9), PrintLedger::Action::Print);
    ASSERT_TRUE(again.entry(7));
    EXPECT_FALSE(again.entry(7)->confirmed);
    EXPECT_EQ(again.entry(7)->printed_at, clock.now);
    EXPECT_TRUE(again.entry(8)->confirmed);
    // Nothing but the ledger itself in the folder: the write was atomic.
    EXPECT_EQ(QDir(dir.path() + "/nested/folder").entryList(QDir::Files),
              QStringList{QString::fromLatin1(PrintLedger::FILE_NAME)});
}

TEST(PrintLedger, DropsEntriesOlderThanThreeDays) {
    QTemporaryDir dir;
    TestClock clock;
    const QDateTime start = clock.now;
    {
        PrintLedger ledger(dir.path(), clock.fn());
        ledger.load();
        ledger.record_printed(1);                 // 3 days + 1 s old at the restart
        clock.now = start.addSecs(2);
        ledger.record_printed(2);                 // 3 days - 1 s old at the restart
    }
    clock.now = start.addDays(3).addSecs(1);
    PrintLedger later(dir.path(), clock.fn());
    later.load();
    EXPECT_EQ(later.action_for(1), PrintLedger::Action::Print);
    EXPECT_EQ(later.action_for(2), PrintLedger::Action::Confirm);
    // The pruning is written back.
    EXPECT_FALSE(read(later.file_path()).contains("\"id\": 1,"));
}

struct BadFile {
    const char* name;
    QByteArray bytes;
};

class UnreadableLedger : public ::testing::TestWithParam<BadFile> {};

TEST_P(UnreadableLedger, IsMovedAsideAndTheLedgerStartsEmpty) {
    QTemporaryDir dir;
    TestClock clock;
    PrintLedger ledger(dir.path(), clock.fn());
    write(ledger.file_path(), GetParam().bytes);

    ledger.load();
    EXPECT_EQ(ledger.size(), 0u);
    EXPECT_EQ(ledger.action_for(5), PrintLedger::Action::Print);
    const QString aside = ledger.moved_aside_to();
    EXPECT_EQ(aside, ledger.file_path() + ".ilegivel-20260310-200000");
    EXPECT_EQ(read(aside), GetParam().bytes) << "the old file is kept as it was";
    EXPECT_FALSE(QFile::exists(ledger.file_path()));

    // Printing goes on with a fresh file.
    EXPECT_TRUE(ledger.record_printed(5));
    PrintLedger again(dir.path(), clock.fn());
    again.load();
    EXPECT_EQ(again.action_for(5), PrintLedger::Action::Confirm);
    EXPECT_TRUE(again.moved_aside_to().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableLedger,
    ::testing::Values(BadFile{"NotJson", "\x01garbage{"},
                      BadFile{"CutShort", R"({"version":1,"orders":[{"id":3,"printed_at":"2026-03-)"},
                      BadFile{"AList", R"([1,2,3])"},
                      BadFile{"NoOrders", R"({"version":1})"},
                      BadFile{"TextId", R"({"orders":[{"id":"3","printed_at":"2026-03-10T19:00:00.000Z"}]})"},
                      BadFile{"BadDate", R"({"orders":[{"id":3,"printed_at":"ontem"}]})"},
                      BadFile{"Empty", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PrintLedger, TwoUnreadableFilesInTheSameSecondKeepBoth) {
    QTemporaryDir dir;
    TestClock clock;
    PrintLedger ledger(dir.path(), clock.fn());
    write(ledger.file_path(), "first");
    ledger.load();
    write(ledger.file_path(), "second");
    ledger.load();
    EXPECT_EQ(read(ledger.file_path() + ".ilegivel-20260310-200000"), "first");
    EXPECT_EQ(read(ledger.moved_aside_to()), "second");
}

TEST(PrintLedger, AFolderThatCannotBeWrittenKeepsTheLedgerInMemory) {
    QTemporaryDir dir;
    TestClock clock;
    // A file where the folder should be.
    write(dir.path() + "/blocked", "x");
    PrintLedger ledger(dir.path() + "/blocked", clock.fn());
    ledger.load();
    EXPECT_FALSE(ledger.record_printed(4));
    EXPECT_EQ(ledger.action_for(4), PrintLedger::Action::Confirm);
}

TEST(PrintLedger, DefaultsToThePerUserApplicationDataFolder) {
    PrintLedger ledger;
    EXPECT_EQ(QFileInfo(ledger.file_path()).absolutePath(),
              QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                  .absoluteFilePath());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
