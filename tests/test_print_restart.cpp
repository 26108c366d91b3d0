// Following printed jobs across a restart: the ledger read by the next start,
// whether this version wrote it or the one before.

#include "support/print_following.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace print_following;

namespace {

// The program stops while the job waits; the next one reads the ledger,
// follows the same job, never sends it again, and confirms it once it is out.
TEST_F(Following, ARestartWhileTheJobIsHeldFollowsItAndNeverSendsItAgain) {
    ASSERT_TRUE(cups->stop_queue(KITCHEN, QStringLiteral("sem papel")));
    const int id = add_order("accepted");
    const int jobs_before = cups->job_count(KITCHEN);
    {
        auto w = make_window();
        poll(*w);
        ASSERT_EQ(cups->pending_jobs(KITCHEN).size(), 1);
    }
    const QStringList held = cups->pending_jobs(KITCHEN);
    auto w = make_window();
    w->show();
    ASSERT_TRUE(w->shift().print_ledger.record(id, KITCHEN));
    EXPECT_EQ(w->shift().print_ledger.record(id, KITCHEN)->state, PrintLedger::State::Unfinished);
    poll(*w);
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(cups->pending_jobs(KITCHEN), held) << "the same job, not a second one";
    EXPECT_EQ(confirmations_of(id), 0u);
    EXPECT_TRUE(queued_badge(*w, id));
    EXPECT_EQ(printer_status(*w), QStringLiteral("● Impressora parada — sem papel"));

    ASSERT_TRUE(cups->start_queue(KITCHEN));
    cups->wait_for_jobs(KITCHEN, jobs_before + 1);
    poll(*w);
    poll(*w);
    EXPECT_EQ(receipts_of(id, KITCHEN), 1);
    EXPECT_EQ(cups->job_count(KITCHEN), jobs_before + 1);
    EXPECT_EQ(confirmations_of(id), 1u);
    EXPECT_FALSE(queued_badge(*w, id));

    // And a restart after that leaves it alone.
    w.reset();
    auto later = make_window();
    poll(*later);
    EXPECT_EQ(confirmations_of(id), 1u);
    EXPECT_EQ(cups->job_count(KITCHEN), jobs_before + 1);
}

// The ledger as the version before left it, one entry per order: the next
// start confirms what it printed and did not confirm, leaves alone what it
// confirmed, and prints neither again.
TEST_F(Following, AStartAfterTheUpdateReadsTheLedgerTheVersionBeforeWrote) {
    const int unconfirmed = add_order("accepted");
    const int confirmed = add_order("accepted");
    const QString path = PrintLedger().file_path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString at = QDateTime::currentDateTimeUtc().addSecs(-600).toString(Qt::ISODateWithMs);
        f.write(QStringLiteral("{\n \"orders\": [\n"
                               "  {\"confirmed\": false, \"id\": %1, \"printed_at\": \"%3\"},\n"
                               "  {\"confirmed\": true, \"id\": %2, \"printed_at\": \"%3\"}\n"
                               " ],\n \"version\": 1\n}")
                    .arg(unconfirmed)
                    .arg(confirmed)
                    .arg(at)
                    .toUtf8());
    }
    const int jobs_before = cups->job_count(KITCHEN);
    auto w = make_window();
    EXPECT_TRUE(w->shift().print_ledger.moved_aside_to().isEmpty());
    poll(*w);
    poll(*w);
    EXPECT_EQ(confirmations_of(unconfirmed), 1u);
    EXPECT_TRUE(g_server->printed(unconfirmed));
    EXPECT_EQ(confirmations_of(confirmed), 0u);
    ASSERT_TRUE(w->shift().printer.print_test());
    cups->wait_for_jobs(KITCHEN, jobs_before + 1);
    EXPECT_EQ(cups->job_count(KITCHEN), jobs_before + 1) << "neither printed again";
}

} // namespace
