// The disk under the print ledger fills in the middle of a shift (a small
// tmpfs over the data folder, filled to its last byte): the station still
// prints and confirms each order once, the printer status says the history
// is not being written, the file on disk stays as it was; once there is room
// the next write holds everything and the status clears.

#include "support/print_following.h"
#include "support/small_tmpfs.h"

using namespace print_following;

namespace {

// Entered before main() starts any thread, as unshare() requires. No user
// namespace here: cupsd, started by this process, must keep its real user.
const QString g_no_namespace = small_tmpfs::enter_own_mount_namespace(/*user_namespace=*/false);

const QString LEDGER_ROW = QStringLiteral("● Histórico de impressões não gravado — disco cheio");

int ledger_warnings(const WarningCapture& warnings) {
    return warnings.count_starting(QStringLiteral("Não foi possível gravar o registro de impressões"));
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(Following, AFullDiskMidShiftStillPrintsOnceSaysSoAndClearsOnceWritten) {
    if (!g_no_namespace.isEmpty()) GTEST_SKIP() << "no mount namespace of our own: " << g_no_namespace.toStdString();
    const QString ledger_path = PrintLedger().file_path();
    small_tmpfs::SmallTmpfs disk(QFileInfo(ledger_path).absolutePath(), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.error().toStdString();
    WarningCapture warnings;
    auto w = make_window();
    const int jobs_before = cups->job_count(KITCHEN);

    // Room: printed, confirmed, on record.
    const int first = add_order("accepted");
    poll(*w);
    cups->wait_for_jobs(KITCHEN, jobs_before + 1);
    poll(*w);
    ASSERT_EQ(confirmations_of(first), 1u);
    const QByteArray on_disk = read(ledger_path);
    ASSERT_TRUE(on_disk.contains(QByteArray::number(first)));
    EXPECT_NE(printer_status(*w), LEDGER_ROW);

    // The disk fills: the next order still prints and is confirmed once.
    ASSERT_TRUE(disk.fill());
    const int second = add_order("accepted");
    poll(*w);
    cups->wait_for_jobs(KITCHEN, jobs_before + 2);
    poll(*w);
    poll(*w);
    EXPECT_EQ(receipts_of(second, KITCHEN), 1);
    EXPECT_EQ(confirmations_of(second), 1u);
    EXPECT_EQ(printer_status(*w), LEDGER_ROW);
    EXPECT_EQ(ledger_warnings(warnings), 1) << warnings.all().toStdString();
    EXPECT_EQ(read(ledger_path), on_disk) << "the file must stay as it was";

    // Room again: the next write holds both, and the status clears.
    ASSERT_TRUE(disk.free_filler());
    const int third = add_order("accepted");
    poll(*w);
    cups->wait_for_jobs(KITCHEN, jobs_before + 3);
    poll(*w);
    EXPECT_EQ(confirmations_of(third), 1u);
    EXPECT_NE(printer_status(*w), LEDGER_ROW);
    EXPECT_EQ(w->shift().print_health.ledger_unwritable(), QString());
    EXPECT_EQ(ledger_warnings(warnings), 1);

    // And a restart prints none of them again.
    w.reset();
    PrintLedger ledger;
    ledger.load();
    for (const int id : {first, second, third})
        EXPECT_EQ(ledger.action_for(id, KITCHEN), PrintLedger::Action::Done) << id;
    auto later = make_window();
    poll(*later);
    EXPECT_EQ(cups->job_count(KITCHEN), jobs_before + 3);
    for (const int id : {first, second, third}) EXPECT_EQ(confirmations_of(id), 1u) << id;
}

} // namespace
