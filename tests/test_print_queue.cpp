// Following a job once handed over: how the answers of lp and lpstat are
// read (tables of real answers), what the printer asks of the system for it
// on each platform (a stand-in platform), and the same against real CUPS.
#include "services/print_queue.h"
#include "services/printer.h"
#include "services/printer_platform.h"
#include "support/cups_fixture.h"
#include "support/printer_doubles.h"

#include <gtest/gtest.h>

#include <QThread>

using namespace printer_doubles;
using print_queue::JobState;
using print_queue::QueueState;
using print_queue::Reason;

namespace {

// `lpstat -l -p cozinha` of CUPS 2.4 in the C locale, with the state line and
// the alerts of each case in place.
QString long_listing(const QString& head, const QString& message, const QString& alerts) {
    // The head follows the printer's name on the first line and carries the enabled or disabled
    // state.
    QString text = QStringLiteral("printer cozinha %1\n").arg(head);
    // An empty message adds no line at all, so the form details follow the head directly, and the
    // reader must not take "Form mounted:" for the reason.
    if (!message.isEmpty()) text += QLatin1Char('\t') + message + QLatin1Char('\n');
    text += QStringLiteral(
                "\tForm mounted:\n\tContent types: any\n\tPrinter types: unknown\n\tDescription: cozinha\n"
                "\tAlerts: %1\n\tLocation: \n\tConnection: direct\n\tOn fault: no alert\n"
                "\tAfter fault: continue\n\tUsers allowed:\n\t\t(all)\n\tForms allowed:\n\t\t(none)\n"
                "\tBanner required\n\tCharset sets:\n\t\t(none)\n\tDefault pitch:\n\tDefault page size:\n"
                "\tDefault port settings:\n")
                .arg(alerts);
    return text;
}

const QString IDLE = QStringLiteral("is idle.  enabled since Mon Dec 21 11:19:57 2026");
const QString PRINTING = QStringLiteral("now printing cozinha-7.  enabled since Mon Dec 21 11:19:57 2026");
// The line ends in a dash, and the reason stands on the next line, indented by a tab.
const QString DISABLED = QStringLiteral("disabled since Mon Dec 21 11:19:57 2026 -");

} // namespace

TEST(PrintQueue, ReadsTheQueueStateFromTheLongListing) {
    // The alerts weigh more than the head and the message. With media-empty-error the reason is
    // PaperOut although the text says "Out of paper", and with offline-report or cover-open-error
    // the queue counts as stopped although its head says enabled. An alert ending in -warning
    // stops nothing. Without a telling alert the message decides: "Paused" or no message is a
    // plain pause, other words are kept as they are, with the lines of a longer message joined by
    // one space.
    const struct {
        const char* what;
        QString output;
        QueueState state;
        QString text;
    } cases[] = {
        {"idle", long_listing(IDLE, {}, "none"), {true, false, Reason::None, {}}, {}},
        {"printing", long_listing(PRINTING, {}, "none"), {true, false, Reason::None, {}}, {}},
        {"cupsdisable: paused", long_listing(DISABLED, "Paused", "paused"), {true, true, Reason::Paused, "Paused"}, "pausada"},
        {"cupsdisable -r: the operator's words", long_listing(DISABLED, "sem papel", "paused"),
         {true, true, Reason::Other, "sem papel"}, "sem papel"},
        {"a two-line message", long_listing(DISABLED, "Bandeja 2\n\tvazia", "paused"),
         {true, true, Reason::Other, "Bandeja 2 vazia"}, "Bandeja 2 vazia"},
        {"stopped by the backend, out of paper",
         long_listing(DISABLED, "Out of paper", "media-empty-error paused"),
         {true, true, Reason::PaperOut, "Out of paper"}, "sem papel"},
        {"enabled but offline", long_listing(PRINTING, "Printer not connected", "offline-report"),
         {true, true, Reason::Offline, "Printer not connected"}, "desligada ou desconectada"},
        {"enabled, cover open", long_listing(PRINTING, {}, "cover-open-error"), {true, true, Reason::CoverOpen, {}},
         "tampa aberta"},
        {"a warning prints on", long_listing(PRINTING, {}, "media-empty-warning"), {true, false, Reason::None, {}}, {}},
        {"disabled, no message", long_listing(DISABLED, {}, "paused"), {true, true, Reason::Paused, {}}, "pausada"},
        {"the short listing", "printer cozinha " + DISABLED + "\n\tsem papel\n", {true, true, Reason::Other, "sem papel"},
         "sem papel"},
        {"no printer line", "lpstat: No destinations added.\n", {}, {}},
        {"nothing", "", {}, {}},
    };
    for (const auto& c : cases) {
        const QueueState state = print_queue::queue_state_from_lpstat(c.output);
        EXPECT_EQ(state, c.state) << c.what << ": " << int(state.reason) << " " << state.text.toStdString();
        // For the reasons with a wording of their own the message is not shown; for Reason::Other
        // the message itself is the text, and a queue that is not stopped gives an empty one.
        EXPECT_EQ(print_queue::reason_text(state), c.text) << c.what;
    }
}

TEST(PrintQueue, ReadsTheJobIdAndWhetherTheQueueListsIt) {
    // The id is found by the queue's name, a dash and a number, not by the words around it, so a
    // translated answer works too. "cozinha-x" has no number after the dash and gives no id. The
    // queue name may hold characters such as ";".
    const struct {
        const char* answer;
        const char* queue;
        const char* job;
    } answers[] = {
        {"request id is cozinha-12 (0 file(s))\n", "cozinha", "cozinha-12"},
        {"request id is balcao;x-3 (1 file(s))\n", "balcao;x", "balcao;x-3"},
        // Another locale's words still name the job.
        {"id de requisição é cozinha-40 (0 arquivo(s))\n", "cozinha", "cozinha-40"},
        {"", "cozinha", ""},
        {"cozinha-x\n", "cozinha", ""},
    };
    for (const auto& a : answers)
        EXPECT_EQ(print_queue::job_id_from_lp(QString::fromUtf8(a.answer), QString::fromUtf8(a.queue)),
                  QString::fromUtf8(a.job))
            << a.answer;

    // The ids share their beginnings on purpose: the id must match the whole first column. With a
    // plain search, "cozinha-1" would be found in both lines and a finished job would seem to be
    // waiting.
    const QString listing = QStringLiteral(
        "cozinha-12              root              1024   Mon Dec 21 11:19:57 2026\n"
        "cozinha-120             root              1024   Mon Dec 21 11:19:58 2026\n");
    EXPECT_TRUE(print_queue::lists_job(listing, "cozinha-12"));
    EXPECT_TRUE(print_queue::lists_job(listing, "cozinha-120"));
    EXPECT_FALSE(print_queue::lists_job(listing, "cozinha-1"));
    EXPECT_FALSE(print_queue::lists_job("", "cozinha-12"));
    // An empty id matches no line, although an empty text is contained in every text.
    EXPECT_FALSE(print_queue::lists_job(listing, ""));
    // Only this message means that the queue is gone. Other failures of lpstat say nothing about
    // the queue or its jobs.
    EXPECT_TRUE(print_queue::is_unknown_destination("lpstat: Invalid destination name in list \"nao-existe\".\n"));
    EXPECT_FALSE(print_queue::is_unknown_destination("lpstat: Bad file descriptor\n"));
}

// What the printer runs to follow a job on Unix, and what it makes of it.
TEST(PrintQueue, UnixAsksLpstatInTheCLocale) {
    auto platform = std::make_shared<FakePlatform>();
    // With false as the second argument the printer works through lp and lpstat; the Windows calls
    // are tested further down.
    ThermalPrinter p(platform, false, fixed_clock);
    p.select_printer("cozinha");
    platform->run_handler = [](const RunCall& call) {
        if (call.program == "lp") return answer(0, "request id is cozinha-5 (0 file(s))\n");
        return answer(0, {});
    };
    ASSERT_TRUE(p.print_test());
    EXPECT_EQ(p.last_job(), "cozinha-5");
    // The last run here is lp itself: the fixed locale applies to the printing command as well as
    // to the questions after it.
    EXPECT_EQ(platform->runs.back().env.value("LC_ALL"), "C");

    // A job is finished when lpstat succeeds and does not list it, or when its queue no longer
    // exists. Any other failure is Unknown and must not pass for finished, since the job may still
    // be waiting. "cozinha-50" checks that a longer id is not taken for "cozinha-5".
    const struct {
        const char* what;
        ProcessResult result;
        JobState state;
    } cases[] = {
        {"listed", answer(0, "cozinha-5   root   1024   Mon Dec 21 11:19:57 2026\n"), JobState::Unfinished},
        {"not listed", answer(0, ""), JobState::Finished},
        {"another job listed", answer(0, "cozinha-50  root   1024   Mon Dec 21 11:19:57 2026\n"), JobState::Finished},
        {"the queue is gone", ProcessResult{1, {}, "lpstat: Invalid destination name in list \"cozinha\".\n"},
         JobState::Finished},
        {"lpstat fails otherwise", ProcessResult{1, {}, "lpstat: Bad file descriptor\n"}, JobState::Unknown},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a size of one proves a single question per call.
        platform->runs.clear();
        // The handler refers to c, which lives for one turn of the loop. It is replaced on the
        // next turn, and after the loop before the printer is asked again.
        platform->run_handler = [&](const RunCall&) { return c.result; };
        EXPECT_EQ(p.job_state("cozinha", "cozinha-5"), c.state) << c.what;
        ASSERT_EQ(platform->runs.size(), 1u);
        EXPECT_EQ(platform->runs[0].program, "lpstat");
        // lpstat is asked for all waiting jobs of the queue and not for one id; the id is then
        // looked up in the answer, which is why a missing line means finished.
        EXPECT_EQ(platform->runs[0].arguments, (QStringList{"-W", "not-completed", "-o", "cozinha"}));
        EXPECT_EQ(platform->runs[0].env.value("LC_ALL"), "C");
    }
    // A program that cannot be run ends in Unknown and in a queue state that is not known; the
    // exception does not leave job_state or queue_state.
    platform->run_handler = [](const RunCall&) -> ProcessResult { throw PrinterPlatformError("sem lpstat"); };
    EXPECT_EQ(p.job_state("cozinha", "cozinha-5"), JobState::Unknown);
    EXPECT_FALSE(p.queue_state("cozinha").known);

    // A job without an id (lp said nothing of it) is done once lp is.
    platform->runs.clear();
    // Without an id there is nothing to look for, so the answer comes without starting a program.
    EXPECT_EQ(p.job_state("cozinha", ""), JobState::Finished);
    EXPECT_TRUE(platform->runs.empty());

    platform->run_handler = [](const RunCall&) { return answer(0, long_listing(DISABLED, "sem papel", "paused").toUtf8()); };
    EXPECT_EQ(p.queue_state("cozinha"), (QueueState{true, true, Reason::Other, "sem papel"}));
    EXPECT_EQ(platform->runs.back().arguments, (QStringList{"-l", "-p", "cozinha"}));
    // A failed lpstat leaves the state unknown rather than reporting a queue that runs.
    platform->run_handler = [](const RunCall&) { return answer(1, {}); };
    EXPECT_FALSE(p.queue_state("cozinha").known);
}

// On Windows the id is StartDocPrinter's and the spooler is asked directly;
// the print command's job has no id and is done once the command is.
TEST(PrintQueue, WindowsAsksTheSpooler) {
    WindowsPrinter w;
    w.printer.select_printer("cozinha");
    ASSERT_TRUE(w.printer.print_test());
    EXPECT_EQ(w.printer.last_job(), "1");
    // Set after printing: the job's state is looked up at the time of the question, by the id that
    // last_job() gave.
    w.platform->job_states["1"] = JobState::Unfinished;
    w.platform->queue_states["cozinha"] = QueueState{true, true, Reason::Paused, {}};
    EXPECT_EQ(w.printer.job_state("cozinha", "1"), JobState::Unfinished);
    // The queue and the id are both handed on, once for the one question asked.
    EXPECT_EQ(w.platform->job_queries, QStringList{"cozinha 1"});
    EXPECT_EQ(w.printer.queue_state("cozinha"), (QueueState{true, true, Reason::Paused, {}}));
    EXPECT_TRUE(w.platform->runs.empty()) << "no program for the spooler's answers";

    // The raw job now fails, and printing goes on through the print command. last_job() must then
    // be empty: if the earlier "1" stayed, the caller would follow a job that is not this one.
    w.platform->raw_failure = "StartDocPrinter: recusado";
    ASSERT_TRUE(w.printer.print_test());  // through the print command
    EXPECT_EQ(w.printer.last_job(), "");
    EXPECT_EQ(w.printer.job_state("cozinha", w.printer.last_job()), JobState::Finished);

    w.platform->spooler = false;
    // The platform still holds Unfinished for job 1, but without a spooler it is not consulted,
    // and the job counts as done instead of being waited for without end.
    EXPECT_EQ(w.printer.job_state("cozinha", "1"), JobState::Finished);
    EXPECT_FALSE(w.printer.queue_state("cozinha").known);
}

// ---- real CUPS --------------------------------------------------------------------

class CupsFollowing : public ::testing::Test {
protected:
    // One server serves the whole suite. A failed start is not reported here; SetUp checks it, so
    // each test fails with the server's own message.
    static void SetUpTestSuite() {
        cups = new CupsFixture();
        if (cups->start()) cups->add_queue("fila");
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(cups->running()) << cups->last_error().toStdString();
        // A test that ended early may have left the queue stopped; each one begins with it
        // running.
        cups->enable_queue("fila");
    }
    static inline CupsFixture* cups = nullptr;
};

// A job held in a stopped queue is unfinished, and the queue says why; once
// started the job finishes; a cancelled one is finished too.
TEST_F(CupsFollowing, AHeldJobIsUnfinishedUntilTheQueueStartsOrItIsCancelled) {
    ThermalPrinter p(make_system_printer_platform(), false, fixed_clock);
    p.select_printer("fila");
    EXPECT_EQ(p.queue_state("fila"), (QueueState{true, false, Reason::None, {}}));

    ASSERT_TRUE(cups->stop_queue("fila", "sem papel"));
    // The count goes on over the server's whole life, so the checks below compare with this number
    // and not with zero.
    const int before = cups->job_count("fila");
    ASSERT_TRUE(p.print_test());
    const QString held = p.last_job();
    EXPECT_TRUE(held.startsWith("fila-")) << held.toStdString();
    EXPECT_EQ(cups->pending_jobs("fila"), QStringList{held});
    EXPECT_EQ(p.job_state("fila", held), JobState::Unfinished);
    EXPECT_EQ(p.queue_state("fila"), (QueueState{true, true, Reason::Other, "sem papel"}));
    // Time enough for a job that is wrongly let through to leave the queue.
    QThread::msleep(300);
    EXPECT_EQ(p.job_state("fila", held), JobState::Unfinished) << "held for as long as the queue is stopped";

    ASSERT_TRUE(cups->start_queue("fila"));
    cups->wait_for_jobs("fila", before + 1);
    // The output can be there before the server has marked the job as completed, so the state is
    // asked again every 25 ms for up to 10 s. The check after the loop turns a time-out into a
    // failure.
    QDeadlineTimer deadline(10000);
    while (p.job_state("fila", held) != JobState::Finished && !deadline.hasExpired()) QThread::msleep(25);
    EXPECT_EQ(p.job_state("fila", held), JobState::Finished);
    EXPECT_FALSE(p.queue_state("fila").stopped);

    ASSERT_TRUE(cups->stop_queue("fila"));
    // Stopped without a reason, the queue reports "Paused", the one message that reads as a plain
    // pause and not as the operator's words.
    EXPECT_EQ(p.queue_state("fila"), (QueueState{true, true, Reason::Paused, "Paused"}));
    ASSERT_TRUE(p.print_test());
    const QString cancelled = p.last_job();
    EXPECT_EQ(p.job_state("fila", cancelled), JobState::Unfinished);
    ASSERT_TRUE(cups->cancel_job(cancelled));
    EXPECT_EQ(p.job_state("fila", cancelled), JobState::Finished);
    // The queue has to run again for the last check to mean anything: only then could a job that
    // was still there go out.
    ASSERT_TRUE(cups->start_queue("fila"));
    QThread::msleep(300);
    EXPECT_EQ(cups->job_count("fila"), before + 1) << "a cancelled job never prints";

    // A queue that no longer exists took its jobs with it.
    EXPECT_EQ(p.job_state("nao-existe", "nao-existe-1"), JobState::Finished);
    EXPECT_FALSE(p.queue_state("nao-existe").known);
}
