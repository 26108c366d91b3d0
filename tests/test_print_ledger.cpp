// The automatic printing's ledger on real files: what it remembers across a
// restart, what it forgets after three days, what it reads of the file the
// version before wrote, and what it does with a file it cannot read.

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
    // The suffix 20260310-200000 expected further down is this time written out, so changing it
    // means changing those file names too.
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(20, 0), Qt::UTC);
    // The lambda holds a pointer to this object, not a copy of the time: a ledger sees a new now
    // at once, and the clock must outlive the ledgers that use it.
    PrintLedger::Clock fn() {
        return [this] { return now; };
    }
};

// A failed ASSERT returns from this helper only, which is why it returns void, and the calling
// test runs on. The bytes reach the disk when f closes at the end of the function.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that is missing and one that is empty both give an empty array, so a test that must tell
// them apart asks QFile::exists.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using State = PrintLedger::State;
using Action = PrintLedger::Action;

} // namespace

TEST(PrintLedger, RemembersPrintsAndConfirmationsAcrossARestart) {
    QTemporaryDir dir;
    TestClock clock;
    {
        PrintLedger ledger(dir.path() + "/nested/folder", clock.fn());
        ledger.load();  // no file yet: empty, nothing moved
        EXPECT_EQ(ledger.size(), 0u);
        EXPECT_TRUE(ledger.moved_aside_to().isEmpty());
        EXPECT_EQ(ledger.action_for(7), Action::Print);

        EXPECT_TRUE(ledger.set(7, "cozinha", State::Printed));  // the folder is created
        EXPECT_TRUE(ledger.set(8, "cozinha", State::Printed));
        EXPECT_TRUE(ledger.set(8, "cozinha", State::Confirmed));
        // HandingOver is written before a job is known to exist. If the program stops here, the
        // next start has no proof of a job and prints.
        EXPECT_TRUE(ledger.set(9, "cozinha", State::HandingOver));
        EXPECT_TRUE(ledger.set(10, "cozinha", State::HandingOver));
        EXPECT_TRUE(ledger.set(10, "cozinha", State::Unfinished, "cozinha-31"));
    }
    // A second ledger on the same folder plays the restart: the two share only the file and the
    // clock, so what it knows it has read from disk.
    PrintLedger again(dir.path() + "/nested/folder", clock.fn());
    again.load();
    // Six successful calls leave four records, because the second call for 8 and for 10 replaced
    // the first on the same printer.
    EXPECT_EQ(again.size(), 4u);
    EXPECT_EQ(again.action_for(7), Action::Confirm);
    EXPECT_EQ(again.action_for(8), Action::Done);
    EXPECT_EQ(again.action_for(9), Action::Print) << "a job that may never have started";
    EXPECT_EQ(again.action_for(10), Action::Follow);
    EXPECT_EQ(again.action_for(11), Action::Print);
    // ASSERT rather than EXPECT, since the next check dereferences the result.
    ASSERT_TRUE(again.record(7, "cozinha"));
    // The clock has not moved since the record was set, so the time read back must be the same
    // instant as clock.now.
    EXPECT_EQ(*again.record(7, "cozinha"),
              (PrintLedger::Record{7, "cozinha", State::Printed, QString(), clock.now}));
    EXPECT_EQ(again.record(8, "cozinha")->state, State::Confirmed);
    EXPECT_EQ(again.record(10, "cozinha")->job, "cozinha-31");
    // Records are looked up by order and printer together; order 7 is known, but not on this
    // printer.
    EXPECT_FALSE(again.record(7, "balcao"));
    // In the order first written, one record per order and printer.
    std::vector<qint64> order;
    for (const auto& r : again.records()) order.push_back(r.order);
    EXPECT_EQ(order, (std::vector<qint64>{7, 8, 9, 10}));
    EXPECT_EQ(again.records_in(State::Unfinished).size(), 1u);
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
        ledger.set(1, "cozinha", State::Printed);  // 3 days + 1 s old at the restart
        ledger.set(3, "cozinha", State::Unfinished, "cozinha-9");  // as old, still in a queue
        clock.now = start.addSecs(2);
        ledger.set(2, "cozinha", State::Printed);  // 3 days - 1 s old at the restart
    }
    // This ledger is never loaded; it only supplies the path. Finding the entry on disk first
    // gives its absence at the end a meaning. The comma in the pattern keeps it from matching a
    // longer number such as 10.
    ASSERT_TRUE(read(PrintLedger(dir.path()).file_path()).contains("\"order\": 1,"));
    // Three days are 259200 s. Order 1 is now 259201 s old and goes, order 2 is 259199 s old and
    // stays. The exact limit is not tested.
    clock.now = start.addDays(3).addSecs(1);
    PrintLedger later(dir.path(), clock.fn());
    later.load();
    // A dropped record gives the same answer as an order never seen, so an order this old would be
    // printed if it came up again.
    EXPECT_EQ(later.action_for(1), Action::Print);
    EXPECT_EQ(later.action_for(2), Action::Confirm);
    EXPECT_EQ(later.action_for(3), Action::Follow) << "a job still waiting is followed however long";
    // The pruning is written back.
    EXPECT_FALSE(read(later.file_path()).contains("\"order\": 1,"));
}

struct BadFile {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits or underscores.
    const char* name;
    QByteArray bytes;
};

class UnreadableLedger : public ::testing::TestWithParam<BadFile> {};

TEST_P(UnreadableLedger, IsMovedAsideAndTheLedgerStartsEmpty) {
    QTemporaryDir dir;
    TestClock clock;
    PrintLedger ledger(dir.path(), clock.fn());
    // The file has to be in place before load(), which is where it is read and judged.
    write(ledger.file_path(), GetParam().bytes);

    ledger.load();
    EXPECT_EQ(ledger.size(), 0u);
    EXPECT_EQ(ledger.action_for(5), Action::Print);
    const QString aside = ledger.moved_aside_to();
    EXPECT_EQ(aside, ledger.file_path() + ".ilegivel-20260310-200000");
    EXPECT_EQ(read(aside), GetParam().bytes) << "the old file is kept as it was";
    // The file was moved, not copied: its old name is free, and the next set() writes there
    // without touching the kept one.
    EXPECT_FALSE(QFile::exists(ledger.file_path()));

    // Printing goes on with a fresh file.
    EXPECT_TRUE(ledger.set(5, "cozinha", State::Printed));
    PrintLedger again(dir.path(), clock.fn());
    again.load();
    EXPECT_EQ(again.action_for(5), Action::Confirm);
    EXPECT_TRUE(again.moved_aside_to().isEmpty());
}

// One bad field is enough to reject a whole file. TextId and BadDate spoil an entry of the older
// form, the last four a record of the newer one: an unknown state, no printer, a number as the
// job, a date that is no date. A file of zero bytes counts as unreadable too, unlike a file that
// does not exist.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableLedger,
    ::testing::Values(BadFile{"NotJson", "\x01garbage{"},
                      BadFile{"CutShort", R"({"version":1,"orders":[{"id":3,"printed_at":"2026-03-)"},
                      BadFile{"AList", R"([1,2,3])"},
                      BadFile{"NoOrders", R"({"version":1})"},
                      BadFile{"TextId", R"({"orders":[{"id":"3","printed_at":"2026-03-10T19:00:00.000Z"}]})"},
                      BadFile{"BadDate", R"({"orders":[{"id":3,"printed_at":"ontem"}]})"},
                      BadFile{"Empty", ""},
                      BadFile{"UnknownState", R"({"version":2,"records":[{"order":3,"printer":"cozinha",)"
                                              R"("state":"lost","since":"2026-03-10T19:00:00.000Z"}]})"},
                      BadFile{"NoPrinter", R"({"version":2,"records":[{"order":3,"state":"printed",)"
                                           R"("since":"2026-03-10T19:00:00.000Z"}]})"},
                      BadFile{"NumberJob", R"({"version":2,"records":[{"order":3,"printer":"cozinha",)"
                                           R"("state":"unfinished","job":12,"since":"2026-03-10T19:00:00.000Z"}]})"},
                      BadFile{"BadSince", R"({"version":2,"records":[{"order":3,"printer":"cozinha",)"
                                          R"("state":"printed","since":"ontem"}]})"}),
    [](const auto& p) { return std::string(p.param.name); });

// The clock stands still between the two loads, so both files would get the same name from the
// time alone. The second must take another name instead of replacing the first.
TEST(PrintLedger, TwoUnreadableFilesInTheSameSecondKeepBoth) {
    QTemporaryDir dir;
    TestClock clock;
    PrintLedger ledger(dir.path(), clock.fn());
    write(ledger.file_path(), "first");
    ledger.load();
    write(ledger.file_path(), "second");
    ledger.load();
    // The first file keeps the plain name; moved_aside_to() gives the name of the latest one.
    EXPECT_EQ(read(ledger.file_path() + ".ilegivel-20260310-200000"), "first");
    EXPECT_EQ(read(ledger.moved_aside_to()), "second");
}

TEST(PrintLedger, AFolderThatCannotBeWrittenKeepsTheLedgerInMemory) {
    QTemporaryDir dir;
    TestClock clock;
    // A file where the folder should be.
    write(dir.path() + "/blocked", "x");
    // The path names a regular file, so creating the folder fails whatever rights the user running
    // the test has.
    PrintLedger ledger(dir.path() + "/blocked", clock.fn());
    ledger.load();
    // False means only that the write failed. The record is still held in memory, so the order is
    // confirmed and not printed again while the program runs.
    EXPECT_FALSE(ledger.set(4, "cozinha", State::Printed));
    EXPECT_EQ(ledger.action_for(4), Action::Confirm);
}

// The file as the version before wrote it: one entry per order, no printer.
// A restart after the update reads it: confirmed orders are left alone,
// printed ones only confirmed; the next write is in this version's form.
TEST(PrintLedger, ReadsTheFileOfTheVersionBefore) {
    QTemporaryDir dir;
    TestClock clock;
    PrintLedger ledger(dir.path(), clock.fn());
    // Order 43 has no "confirmed" at all and must count as not confirmed, just like 42.
    write(ledger.file_path(), R"({
 "orders": [
  {"confirmed": true, "id": 41, "printed_at": "2026-03-10T18:00:00.000Z"},
  {"confirmed": false, "id": 42, "printed_at": "2026-03-10T19:00:00.000Z"},
  {"id": 43, "printed_at": "2026-03-10T19:30:00.000Z"}
 ],
 "version": 1
})");
    ledger.load();
    EXPECT_TRUE(ledger.moved_aside_to().isEmpty());
    EXPECT_EQ(ledger.action_for(41), Action::Done);
    EXPECT_EQ(ledger.action_for(42), Action::Confirm);
    EXPECT_EQ(ledger.action_for(43), Action::Confirm);
    // An older entry becomes a record with an empty printer name, and its printed_at becomes the
    // record's time.
    EXPECT_EQ(*ledger.record(42, QString()),
              (PrintLedger::Record{42, QString(), State::Printed, QString(),
                                   QDateTime(QDate(2026, 3, 10), QTime(19, 0), Qt::UTC)}));

    // The empty printer name is needed here: it is the key the entry was read under, and another
    // name would add a second record.
    EXPECT_TRUE(ledger.set(42, QString(), State::Confirmed));
    const QByteArray now_written = read(ledger.file_path());
    EXPECT_TRUE(now_written.contains("\"version\": 2")) << now_written.constData();
    PrintLedger again(dir.path(), clock.fn());
    again.load();
    // One write converts the whole file, so 41 and 43, which were not touched, must come through
    // it unchanged.
    EXPECT_EQ(again.action_for(41), Action::Done);
    EXPECT_EQ(again.action_for(42), Action::Done);
    EXPECT_EQ(again.action_for(43), Action::Confirm);
}

// Over several printers, the furthest record of the order decides; a
// forgotten record (its job never started) counts no more.
TEST(PrintLedger, TheFurthestRecordOfAnOrderDecides) {
    QTemporaryDir dir;
    TestClock clock;
    PrintLedger ledger(dir.path(), clock.fn());
    ledger.load();
    // From least to furthest: no record or HandingOver, Unfinished, Printed, Confirmed. The
    // deciding record comes second in the fourth case and first in the last one, so neither the
    // order of writing nor the latest write can be what decides.
    const struct {
        std::vector<std::pair<const char*, State>> records;
        Action action;
    } cases[] = {
        {{}, Action::Print},
        {{{"cozinha", State::HandingOver}}, Action::Print},
        {{{"cozinha", State::Unfinished}}, Action::Follow},
        {{{"cozinha", State::Unfinished}, {"balcao", State::Printed}}, Action::Confirm},
        {{{"cozinha", State::Confirmed}, {"balcao", State::Unfinished}}, Action::Done},
    };
    qint64 id = 100;
    for (const auto& c : cases) {
        // Each case gets an order of its own, 101 to 105, so that records of one case cannot count
        // in another; 200 below stays clear of them.
        ++id;
        for (const auto& [printer, state] : c.records) ledger.set(id, printer, state, "j");
        EXPECT_EQ(ledger.action_for(id), c.action) << id;
    }
    ledger.set(200, "cozinha", State::HandingOver);
    EXPECT_TRUE(ledger.remove(200, "cozinha"));
    EXPECT_FALSE(ledger.record(200, "cozinha"));
    // Removal has to reach the file as well, or the record would be back after a restart. Six
    // records of the cases are left on both sides.
    PrintLedger again(dir.path(), clock.fn());
    again.load();
    EXPECT_FALSE(again.record(200, "cozinha"));
    EXPECT_EQ(again.size(), ledger.size());
}

TEST(PrintLedger, DefaultsToThePerUserApplicationDataFolder) {
    // Only the path is compared; nothing is loaded or written in the user's real folder.
    PrintLedger ledger;
    EXPECT_EQ(QFileInfo(ledger.file_path()).absolutePath(),
              QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                  .absoluteFilePath());
}

int main(int argc, char** argv) {
    // Must exist before the tests run: the per-user data folder depends on the application's name,
    // which Qt takes from the program when none was set.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
