// The print ledger on a real file system that fails it: a small tmpfs filled
// to its last byte (or left short of the ledger's size), and the same
// mounted read-only. A write that fails leaves the file as it was, says why
// once per cause, and the next write that succeeds clears it.

#include "support/small_tmpfs.h"

#include "services/print_ledger.h"
#include "ui/desktop/autostart_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using State = PrintLedger::State;
using Action = PrintLedger::Action;

QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) g_warnings << message;
}
struct Warnings {
    Warnings() {
        g_warnings.clear();
        previous = qInstallMessageHandler(collect);
    }
    ~Warnings() { qInstallMessageHandler(previous); }
    int about_the_ledger() const {
        return static_cast<int>(std::count_if(g_warnings.begin(), g_warnings.end(), [](const QString& w) {
            return w.startsWith(QStringLiteral("Não foi possível gravar o registro de impressões"));
        }));
    }
    QtMessageHandler previous;
};

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A ledger of `orders` records on the tmpfs, written while there was room.
void write_orders(PrintLedger& ledger, int orders) {
    for (int i = 1; i <= orders; ++i) ASSERT_TRUE(ledger.set(i, QStringLiteral("cozinha"), State::Printed));
}

struct FullDisk {
    const char* name;
    int orders;        // records written while there was room
    qint64 keep_free;  // bytes left free after filling
};

class LedgerOnAFullDisk : public ::testing::TestWithParam<FullDisk> {};

TEST_P(LedgerOnAFullDisk, KeepsThePreviousFileSaysWhyOnceAndClearsOnceAWriteSucceeds) {
    const FullDisk c = GetParam();
    QTemporaryDir dir;
    small_tmpfs::SmallTmpfs disk(dir.path() + "/data", 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs of our own: " << disk.error().toStdString();
    Warnings warnings;

    PrintLedger ledger(disk.folder());
    ledger.load();
    write_orders(ledger, c.orders);
    const QByteArray before = read(ledger.file_path());
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(disk.fill(c.keep_free));

    // The next order's records cannot be written: twice, one warning.
    EXPECT_FALSE(ledger.set(1000, QStringLiteral("cozinha"), State::HandingOver));
    EXPECT_FALSE(ledger.set(1000, QStringLiteral("cozinha"), State::Printed));
    EXPECT_EQ(ledger.unwritable_reason(), QStringLiteral("disco cheio"));
    EXPECT_EQ(warnings.about_the_ledger(), 1) << g_warnings.join('\n').toStdString();
    EXPECT_TRUE(g_warnings.join('\n').contains(ledger.file_path()));
    // In memory the order stays printed; on disk the file is the one before,
    // whole, and no half-written copy is left beside it.
    EXPECT_EQ(ledger.action_for(1000, QStringLiteral("cozinha")), Action::Confirm);
    EXPECT_EQ(read(ledger.file_path()), before);
    EXPECT_EQ(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("filler"), QString::fromLatin1(PrintLedger::FILE_NAME)}));
    {
        PrintLedger restarted(disk.folder());
        restarted.load();
        EXPECT_TRUE(restarted.moved_aside_to().isEmpty());
        EXPECT_EQ(restarted.size(), static_cast<std::size_t>(c.orders));
        EXPECT_EQ(restarted.action_for(1, QStringLiteral("cozinha")), Action::Confirm);
    }

    // Room again: the next write holds everything and clears the reason.
    ASSERT_TRUE(disk.free_filler());
    EXPECT_TRUE(ledger.set(1000, QStringLiteral("cozinha"), State::Confirmed));
    EXPECT_TRUE(ledger.unwritable_reason().isEmpty());
    PrintLedger restarted(disk.folder());
    restarted.load();
    EXPECT_EQ(restarted.size(), static_cast<std::size_t>(c.orders) + 1);
    EXPECT_EQ(restarted.action_for(1000, QStringLiteral("cozinha")), Action::Done);

    // A later failure is a new episode: said again.
    ASSERT_TRUE(disk.fill(c.keep_free));
    EXPECT_FALSE(ledger.set(1001, QStringLiteral("cozinha"), State::Printed));
    EXPECT_EQ(warnings.about_the_ledger(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Disk, LedgerOnAFullDisk,
    ::testing::Values(FullDisk{"FilledToTheLastByte", 3, 0},
                      // Room for part of the file only: 200 records are
                      // about 20 KB, 4 KB are left.
                      FullDisk{"RoomForPartOfTheFile", 200, 4096}),
    [](const ::testing::TestParamInfo<FullDisk>& p) { return std::string(p.param.name); });

TEST(LedgerOnAReadOnlyFolder, KeepsTheFileSaysWhyOnceAndClearsOnceWritable) {
    QTemporaryDir dir;
    small_tmpfs::SmallTmpfs disk(dir.path() + "/data", 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs of our own: " << disk.error().toStdString();
    Warnings warnings;

    PrintLedger ledger(disk.folder());
    ledger.load();
    write_orders(ledger, 2);
    const QByteArray before = read(ledger.file_path());
    ASSERT_TRUE(disk.remount(/*read_only=*/true));

    EXPECT_FALSE(ledger.set(3, QStringLiteral("cozinha"), State::HandingOver));
    EXPECT_FALSE(ledger.remove(3, QStringLiteral("cozinha")));
    EXPECT_FALSE(ledger.set(3, QStringLiteral("cozinha"), State::Printed));
    EXPECT_EQ(ledger.unwritable_reason(), QStringLiteral("pasta somente leitura"));
    EXPECT_EQ(warnings.about_the_ledger(), 1) << g_warnings.join('\n').toStdString();
    EXPECT_EQ(read(ledger.file_path()), before);
    EXPECT_EQ(ledger.action_for(3, QStringLiteral("cozinha")), Action::Confirm);

    // A full disk after that is another cause, said too.
    ASSERT_TRUE(disk.remount(/*read_only=*/false));
    ASSERT_TRUE(disk.fill());
    EXPECT_FALSE(ledger.set(3, QStringLiteral("cozinha"), State::Confirmed));
    EXPECT_EQ(ledger.unwritable_reason(), QStringLiteral("disco cheio"));
    EXPECT_EQ(warnings.about_the_ledger(), 2);

    ASSERT_TRUE(disk.free_filler());
    EXPECT_TRUE(ledger.set(3, QStringLiteral("cozinha"), State::Confirmed));
    EXPECT_TRUE(ledger.unwritable_reason().isEmpty());
    PrintLedger restarted(disk.folder());
    restarted.load();
    EXPECT_EQ(restarted.action_for(3, QStringLiteral("cozinha")), Action::Done);
}

} // namespace

// The desktop's start-with-the-session entry on the same full disk: the
// write fails and the entry already there stays whole.
TEST(AutostartOnAFullDisk, TheWriteFailsAndKeepsTheEntryThatWasThere) {
    QTemporaryDir dir;
    small_tmpfs::SmallTmpfs disk(dir.path() + "/autostart", 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs of our own: " << disk.error().toStdString();
    const QString path = disk.folder() + QStringLiteral("/korvana-ruvara.desktop");
    const QString before = autostart_files::desktop_entry(QStringLiteral("/usr/bin/korvana-ruvara"));
    QString error;
    ASSERT_TRUE(autostart_files::write(path, before, &error)) << error.toStdString();
    ASSERT_TRUE(disk.fill());

    const QString longer = autostart_files::desktop_entry(QStringLiteral("/opt/") + QString(8192, QLatin1Char('k')));
    EXPECT_FALSE(autostart_files::write(path, longer, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(path), before.toUtf8());
    EXPECT_EQ(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no copy left beside it";
}
