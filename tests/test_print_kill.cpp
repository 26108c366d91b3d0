// A station that ends while lp hands its job to a CUPS that does not answer
// (cupsd stopped with SIGSTOP): killed with SIGTERM or SIGKILL, or quitting.
// Its lp ends with it, so nothing comes out when CUPS resumes; the station
// started again finds the order left handing over, prints it once and says
// why. Exactly one ticket in the end, for each way of ending.

#include "support/print_following.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace print_following;

namespace {

// The processes `pid` started (any of its threads), as /proc lists them.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& child : f.readAll().split(' '))
            if (const int c = child.trimmed().toInt(); c > 0) out.push_back(c);
    }
    return out;
}

QByteArray command_of(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Running, not merely a zombie waiting for whoever adopted it.
bool alive(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = f.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && stat.size() > end + 2 && stat[end + 2] != 'Z' && stat[end + 2] != 'X';
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

struct Ending {
    const char* name;
    int signal; // 0: the station quits (its standard input closed)
    bool left_handing_over; // the ledger on disk still says so afterwards
};

class AStationThatEndsWhileHandingOver : public Following, public ::testing::WithParamInterface<Ending> {};

TEST_P(AStationThatEndsWhileHandingOver, LeavesNoLpBehindAndTheRestartPrintsTheOrderOnce) {
    const Ending ending = GetParam();
    const int id = add_order("accepted");
    const int jobs_before = cups->job_count(KITCHEN);
    ASSERT_TRUE(cups->pause());
    struct Resume {
        ~Resume() { cups->resume(); }
    } resume_at_the_end;

    QProcess station;
    station.setProcessChannelMode(QProcess::MergedChannels);
    station.start(QStringLiteral(KORVANA_BINARY_DIR "/tests/korvana-test-station"),
                  {QString::fromLatin1(EMAIL), QString::fromLatin1(PASSWORD)});
    ASSERT_TRUE(station.waitForStarted(10000)) << station.errorString().toStdString();
    const auto station_pid = static_cast<pid_t>(station.processId());
    const QString ledger_path = PrintLedger().file_path();

    // The order on record as handed over, and lp waiting for CUPS.
    pid_t lp = 0;
    const bool handing_over = wait_until(
        [&] {
            QFile f(ledger_path);
            const bool recorded = f.open(QIODevice::ReadOnly) && f.readAll().contains("\"handing-over\"");
            for (const pid_t child : children_of(station_pid))
                if (command_of(child) == "lp") lp = child;
            return recorded && lp > 0;
        },
        8000);
    if (!handing_over) {
        station.kill();
        station.waitForFinished(5000);
        FAIL() << "the station never handed the job to lp:\n" << station.readAll().toStdString();
    }

    if (ending.signal != 0) {
        ASSERT_EQ(::kill(station_pid, ending.signal), 0);
    } else {
        station.closeWriteChannel();
    }
    ASSERT_TRUE(station.waitForFinished(15000)) << "the station did not end";
    if (ending.signal != 0) {
        EXPECT_EQ(station.exitStatus(), QProcess::CrashExit);
    }
    EXPECT_TRUE(wait_until([&] { return !alive(lp); }, 5000)) << "lp " << lp << " outlived the station";
    {
        QFile f(ledger_path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().contains("\"handing-over\""), ending.left_handing_over);
    }

    // CUPS goes on: whatever lp had sent before it ended holds no job.
    ASSERT_TRUE(cups->resume());
    cups->wait_for_jobs(KITCHEN, jobs_before + 1, 3000);
    EXPECT_EQ(cups->job_count(KITCHEN), jobs_before) << "a job came out after the station ended";
    EXPECT_TRUE(cups->pending_jobs(KITCHEN).isEmpty());
    EXPECT_EQ(confirmations_of(id), 0u);

    // Started again: printed once, confirmed once, and the log says why.
    WarningCapture warnings;
    auto w = make_window();
    poll(*w);
    cups->wait_for_jobs(KITCHEN, jobs_before + 1);
    poll(*w);
    poll(*w);
    EXPECT_EQ(receipts_of(id, KITCHEN), 1);
    EXPECT_EQ(cups->job_count(KITCHEN), jobs_before + 1);
    EXPECT_EQ(confirmations_of(id), 1u);
    EXPECT_EQ(warnings.count_starting(QStringLiteral("Pedido #%1: o programa terminou enquanto entregava o trabalho a %2")
                                          .arg(id)
                                          .arg(KITCHEN)),
              ending.left_handing_over ? 1 : 0)
        << warnings.all().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endings, AStationThatEndsWhileHandingOver,
                         ::testing::Values(Ending{"SIGTERM", SIGTERM, true}, Ending{"SIGKILL", SIGKILL, true},
                                           // Its own exit ends lp and drops
                                           // the answer: the record stays.
                                           Ending{"Quit", 0, true}),
                         [](const ::testing::TestParamInfo<Ending>& p) { return std::string(p.param.name); });

} // namespace
