// The printer against real CUPS (lp, lpstat and the private scheduler), and
// the Windows spooler code under wine against the same scheduler.
#include "services/printer.h"
#include "services/printer_platform.h"
#include "services/receipt.h"
#include "support/cups_fixture.h"
#include "support/fake_net_printer.h"
#include "support/printer_doubles.h"
#include "support/wine_prefix.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

using namespace printer_doubles;

// ---- Unix listing and printing through real CUPS -------------------------------

class CupsTest : public ::testing::Test {
protected:
    // The scheduler and its three queues are shared by the tests of this suite, and so are the
    // captured jobs. A test that stops a queue must enable it again for those that follow.
    static void SetUpTestSuite() {
        cups = new CupsFixture();
        if (!cups->start())
            return;
        for (const char* q : {"cozinha", "balcao", kOdd})
            cups->add_queue(QString::fromUtf8(q));
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
    }
    // A fatal failure here keeps the test body from running, so the bodies can use the queues
    // without checking the scheduler.
    void SetUp() override {
        ASSERT_TRUE(cups->running()) << cups->last_error().toStdString();
    }

    ThermalPrinter unix_printer() {
        return ThermalPrinter(make_system_printer_platform(), false, fixed_clock);
    }

    // CUPS queue names may hold shell metacharacters (not spaces, and no
    // "<" or ">", which the scheduler refuses in a resource path).
    static constexpr const char* kOdd = "balcao;$(touch${IFS}pwned)&|`id`*";
    static CupsFixture* cups;
};
CupsFixture* CupsTest::cups = nullptr;

TEST_F(CupsTest, ListsTheQueuesAlsoUnderABrazilianLocale) {
    // Also checks each record on the way: CUPS queues have no separate display name, port or
    // driver here. The names are sorted so that the order of the listing does not matter.
    auto names_of = [](const std::vector<PrinterRecord>& list) {
        QStringList names;
        for (const auto& r : list) {
            names << r.system_name;
            EXPECT_EQ(r.name, r.system_name);
            EXPECT_TRUE(r.is_thermal);
            EXPECT_EQ(r.port, "");
            EXPECT_EQ(r.driver, "");
        }
        names.sort();
        return names;
    };
    const QStringList expected = QStringList{"balcao", QString::fromUtf8(kOdd), "cozinha"};
    QStringList sorted = expected;
    sorted.sort();
    ThermalPrinter p = unix_printer();
    EXPECT_EQ(names_of(p.get_available_printers()), sorted);

    // A stopped queue carries an indented state line; it is no printer.
    ASSERT_TRUE(cups->disable_queue("balcao"));
    EXPECT_EQ(names_of(p.get_available_printers()), sorted);
    ASSERT_TRUE(cups->enable_queue("balcao"));

    // Child processes inherit these variables. The listing must still give the same names, because
    // the program runs lpstat with LC_ALL set to C and reads its English words.
    EnvGuard lang("LANG", "pt_BR.UTF-8");
    EnvGuard lc_all("LC_ALL", "pt_BR.UTF-8");
    EnvGuard language("LANGUAGE", "pt_BR");
    // The locale must really translate lpstat, or this case shows nothing.
    QProcess lpstat;
    // Run directly, without the C locale the program sets for its own call, so the output shows
    // what the environment alone does.
    lpstat.start("lpstat", {"-p"});
    ASSERT_TRUE(lpstat.waitForFinished(10000));
    const QString translated = QString::fromUtf8(lpstat.readAllStandardOutput());
    ASSERT_TRUE(translated.contains("impressora")) << "pt_BR locale missing (scripts/setup): "
                                                   << translated.toStdString();
    EXPECT_EQ(names_of(p.get_available_printers()), sorted);
}

TEST_F(CupsTest, ReceiptAndTestPageArriveByteForByte) {
    ThermalPrinter p = unix_printer();
    p.set_paper_width("58mm");
    p.select_printer("cozinha");
    ASSERT_TRUE(p.print_test());
    // The count starts from nothing: this test needs to be the only one in the suite that prints
    // to cozinha. A test that adds jobs there would shift both counts and the captured bytes.
    EXPECT_EQ(cups->wait_for_jobs("cozinha", 1), kTestPage58.toUtf8()) << "the CUPS job is the text alone";

    p.set_paper_width("80mm");
    QString receipt;
    try {
        receipt = build_receipt(sample_order(), sample_store(), 48, fixed_clock());
    } catch (const ReceiptError& e) {
        FAIL() << "receipt layout failed: " << e.what();
    }
    ASSERT_TRUE(p.print_order(sample_order(), sample_store()));
    // The capture is the whole history of the queue, so the test page from the first job still
    // stands in front of the receipt.
    EXPECT_EQ(cups->wait_for_jobs("cozinha", 2), kTestPage58.toUtf8() + receipt.toUtf8());
}

// Copies: one job, the text once per copy, each copy with its own ESC @ ESC t n.
TEST_F(CupsTest, CopiesArriveAsOneJob) {
    QFile cases(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/cases.json"));
    ASSERT_TRUE(cases.open(QIODevice::ReadOnly));
    Json pickup;
    for (const Json& c : Json::parse(cases.readAll().toStdString()))
        if (c.at("name") == "pickup") pickup = c;
    QFile golden(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/kitchen_pickup_cp860_32.bin"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray copy = golden.readAll();

    // This clock, and not fixed_clock, gives the time printed in the golden file.
    ThermalPrinter p(make_system_printer_platform(), false,
                     [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)); });
    p.select_printer("balcao");
    p.set_paper_width("58mm");
    p.set_code_page("cp860");
    p.set_ticket(TicketType::Kitchen);
    p.set_copies(2);
    // Other tests may use balcao too, so the jobs and bytes already there are noted first and only
    // what comes after them is compared.
    const int before = cups->job_count("balcao");
    const qsizetype had = cups->captured("balcao").size();
    ASSERT_TRUE(p.print_order(pickup.at("order"), pickup.at("store"))) << p.last_error().toStdString();
    const QByteArray all = cups->wait_for_jobs("balcao", before + 1);
    EXPECT_EQ(all.mid(had).toHex(' ').toStdString(), (copy + copy).toHex(' ').toStdString());
    // Two separate jobs would give the same bytes. Only the count shows that both copies travelled
    // as one.
    EXPECT_EQ(cups->job_count("balcao"), before + 1);
}

TEST_F(CupsTest, UnknownStoppedOrOddlyNamedPrinters) {
    ThermalPrinter p = unix_printer();
    LogCapture log;
    p.select_printer("nao-existe");
    EXPECT_FALSE(p.print_test());
    // lp ran and refused the job, which only gives false. The error is logged when the program
    // cannot be run at all, as MissingProgramsAreLoggedAndGiveFalse checks.
    EXPECT_FALSE(log.has_prefix("Erro impressao Unix")) << "a refused job is not logged";

    ASSERT_TRUE(cups->disable_queue("balcao"));
    p.select_printer("balcao");
    EXPECT_FALSE(p.print_test());
    ASSERT_TRUE(cups->enable_queue("balcao"));

    // The metacharacters reach lp untouched and run nothing.
    QTemporaryDir cwd;
    const QString old_cwd = QDir::currentPath();
    // If a shell ever read the queue name, its touch command would create a file called pwned in
    // the working directory. An empty temporary directory makes that easy to detect.
    QDir::setCurrent(cwd.path());
    p.select_printer(QString::fromUtf8(kOdd));
    const bool printed = p.print_test();
    // Restored before the result is checked, because a failing ASSERT leaves the test at once and
    // later tests would run in a directory that has been removed.
    QDir::setCurrent(old_cwd);
    ASSERT_TRUE(printed);
    EXPECT_FALSE(cups->wait_for_jobs(QString::fromUtf8(kOdd), 1).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cwd.filePath("pwned")));
}

TEST(UnixPrinting, NameWithSpacesReachesLpAsOneArgument) {
    // CUPS queue names cannot hold spaces, so a recording lp stands first on PATH.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString script = bin.filePath("lp");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes each argument followed by a NUL, the one byte an argument cannot
        // contain; spaces or line ends as separators would be confused with those in the name. It
        // finds its own directory through $0 and leaves its records there.
        f.write("#!/bin/sh\n"
                "dir=\"$(dirname \"$0\")\"\n"
                ": > \"$dir/argv\"\n"
                "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$dir/argv\"; done\n"
                "cat > \"$dir/stdin\"\n"
                "exit 0\n");
        // Closing writes the script out and gives up the write handle. Linux refuses to run a file
        // that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The old PATH is kept behind the new directory, since the script itself needs dirname and
    // cat.
    EnvGuard path("PATH", (bin.path() + ":" + qEnvironmentVariable("PATH")).toLocal8Bit());
    ThermalPrinter p(make_system_printer_platform(), false, fixed_clock);
    const QString name = QString::fromUtf8("Impressora da Cozinha; rm -rf ~ $(touch x) `id` | \"a b\"");
    p.select_printer(name);
    p.set_paper_width("58mm");
    ASSERT_TRUE(p.print_test());
    QList<QByteArray> argv = read_file(bin.filePath("argv")).split('\0');
    ASSERT_FALSE(argv.isEmpty());
    // The NUL after the last argument leaves an empty piece at the end of the split.
    argv.removeLast();
    EXPECT_EQ(argv, (QList<QByteArray>{"-d", name.toUtf8(), "-o", "raw", "-"}));
    // The page is 32 columns wide and the name line is cut to fit. "Impressora: " takes 12 of
    // them, so 20 characters of the name remain: "Impressora da Cozinh". The argument to lp,
    // checked above, keeps the full name.
    EXPECT_EQ(read_file(bin.filePath("stdin")),
              kTestPage58.toUtf8().replace("Impressora: cozinha", ("Impressora: " + name).left(32).toUtf8()));
}

TEST(UnixListing, ParsesRecordLinesOnlyAndRunsLpstatInTheCLocale) {
    auto platform = std::make_shared<FakePlatform>();
    ThermalPrinter p(platform, false);
    // A record is a line that begins with the word printer, in either case, with no indent. The
    // indented "printer not connected" is the trap: trimmed before the test, it would add a
    // printer called "not". The disabled printer bar still counts.
    platform->run_handler = [](const RunCall&) {
        return answer(0, "printer kitchen is idle.  enabled since Sun Dec 20 22:52:40 2026\n"
                         "printer bar disabled since Sun Dec 20 22:53:00 2026 -\n"
                         "\tThe printer may not exist or is unavailable at this time.\n"
                         "\tprinter not connected; will retry in 30 seconds...\n"
                         "PRINTER Upper is idle.\n"
                         "scheduler is running\n\n");
    };
    const auto list = p.get_available_printers();
    ASSERT_EQ(platform->runs.size(), 1u);
    EXPECT_EQ(platform->runs[0].program, "lpstat");
    EXPECT_EQ(platform->runs[0].arguments, QStringList{"-p"});
    EXPECT_EQ(platform->runs[0].timeout_ms, 5000);
    // The parser looks for the English word printer. In another language lpstat writes another
    // word, such as impressora, and the list would come out empty.
    EXPECT_EQ(platform->runs[0].env.value("LC_ALL"), "C");
    QStringList names;
    for (const auto& r : list)
        names << r.name;
    EXPECT_EQ(names, (QStringList{"kitchen", "bar", "Upper"}));

    // All three failures give an empty list, even where a good record was read before the bad one.
    // They differ in the log: a non-zero exit is silent, while a nameless record and a missing
    // program are reported.
    const ListingFailure cases[] = {
        {"non-zero exit", [](const RunCall&) { return answer(1, "printer kitchen is idle.\n"); }, false},
        {"record without a name drops all", [](const RunCall&) { return answer(0, "printer kitchen is idle.\nprinter\n"); }, true},
        {"no lpstat", [](const RunCall&) -> ProcessResult { throw PrinterPlatformError("sem lpstat"); }, true},
    };
    for (const ListingFailure& c : cases) {
        platform->run_handler = c.handler;
        LogCapture log;
        EXPECT_TRUE(p.get_available_printers().empty()) << c.what;
        EXPECT_EQ(log.has_prefix("Erro ao listar impressoras Unix: "), c.logged) << c.what;
    }
}

TEST(UnixPrinting, MissingProgramsAreLoggedAndGiveFalse) {
    // With no real directory on PATH neither lpstat nor lp can be found, so both the listing and
    // the print fail before a program runs.
    EnvGuard path("PATH", QByteArray("/nonexistent-korvana"));
    ThermalPrinter p(make_system_printer_platform(), false);
    LogCapture log;
    EXPECT_TRUE(p.get_available_printers().empty());
    EXPECT_TRUE(log.has_prefix("Erro ao listar impressoras Unix: ")) << log.all().toStdString();
    p.select_printer("cozinha");
    EXPECT_FALSE(p.print_test());
    EXPECT_TRUE(log.has_prefix("Erro impressao Unix: ")) << log.all().toStdString();
}

TEST(CupsSandboxScript, StartsCapturesAndStopsItsOwnScheduler) {
    const QString script = QDir::cleanPath(QStringLiteral(KORVANA_TEST_DATA_DIR "/../../scripts/cups-sandbox"));
    QTemporaryDir dir(QStringLiteral(KORVANA_BINARY_DIR "/cups-run/script-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    // Runs the script on the test's own directory and returns its exit code, or -1 if it did not
    // start or did not end within 20 seconds. After the kill it waits again, so that no running
    // process is left when the QProcess is destroyed.
    auto run = [&](const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.start(script, QStringList{"-d", dir.path()} + args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return p.exitCode();
    };
    // The scheduler started by the script must not outlive a failed check.
    struct StopAtEnd {
        std::function<void()> stop;
        ~StopAtEnd() { stop(); }
    } stop_at_end{[&] { run({"stop"}); }};
    QString out;
    ASSERT_EQ(run({"start"}, &out), 0);
    // The script prints a line for the calling shell to evaluate, hence the quotes around the
    // path.
    EXPECT_EQ(out, QString("export CUPS_SERVER='%1/cups.sock'").arg(dir.path()));
    QString capture;
    // add-queue prints the path of the queue's capture file, which is read further down.
    EXPECT_EQ(run({"add-queue", "cozinha"}, &capture), 0);
    EXPECT_NE(run({"add-queue", "com espaco"}), 0);
    {
        // Limited to this block, so that only this one print is sent to the script's scheduler.
        EnvGuard server("CUPS_SERVER", (dir.path() + "/cups.sock").toLocal8Bit());
        ThermalPrinter p(make_system_printer_platform(), false, fixed_clock);
        p.set_paper_width("58mm");
        p.select_printer("cozinha");
        EXPECT_TRUE(p.print_test());
    }
    // Printing returns before the job has been captured. The file ending in .jobs is taken as the
    // sign that it has; if it does not appear within 15 seconds, the comparison below reports the
    // failure.
    QDeadlineTimer deadline(15000);
    while (!QFileInfo::exists(capture + ".jobs") && !deadline.hasExpired())
        QThread::msleep(25);
    EXPECT_EQ(read_file(capture), kTestPage58.toUtf8());
    EXPECT_EQ(run({"stop"}), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("cupsd.pid")));
}

// ---- the real spooler code under wine, against the private scheduler ------------

#ifdef KORVANA_SPOOLER_PROBE
class WineSpoolerTest : public ::testing::Test {
protected:
    // Unlike CupsTest, a failed start does not fail these tests: the cause is kept in skip_reason,
    // and SetUp skips each test with it. An empty reason means that both the scheduler and the
    // wine prefix are ready.
    static void SetUpTestSuite() {
        prefix = new WinePrefix;
        cups = new CupsFixture();
        if (!cups->start()) {
            skip_reason = "private cupsd failed: " + cups->last_error();
            return;
        }
        cups->add_queue("cozinha");
        cups->add_queue("balcao");
        // Set before the prefix starts, so that the programs run in it print to this scheduler and
        // not to one of the machine's own.
        prefix->set("CUPS_SERVER", cups->server());
        if (!prefix->start("prefix"))
            skip_reason = prefix->reason();
    }
    static void TearDownTestSuite() {
        delete prefix;
        prefix = nullptr;
        delete cups;
        cups = nullptr;
    }
    void SetUp() override {
        if (!skip_reason.isEmpty())
            GTEST_SKIP() << skip_reason.toStdString();
    }

    static int run(const QStringList& args, QString* out, int timeout_ms = 120000) {
        return prefix->run(args, out, timeout_ms);
    }

    static inline QString skip_reason;
    static inline CupsFixture* cups = nullptr;
    static inline WinePrefix* prefix = nullptr;
};

TEST_F(WineSpoolerTest, ListsTheCupsQueuesAsPrinters) {
    QString out;
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "list"}, &out), 0) << out.toStdString();
    // Looks for the lines inside the output and does not compare the whole, so further printers or
    // another order do no harm.
    EXPECT_TRUE(out.contains("cozinha\tCUPS:cozinha\t0\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("balcao\tCUPS:balcao\t0\n")) << out.toStdString();
}

TEST_F(WineSpoolerTest, RawJobArrivesFramedAndUnknownPrinterFailsToOpen) {
    const QString text = QString::fromUtf8("\n====\nPEDIDO #0042\nCafé 2x\n\n\n");
    const QString file = prefix->file_path("job.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QString out;
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "raw", "cozinha", file}, &out), 0) << out.toStdString();
    // No code page is named, so the text goes out in ASCII. The é is two bytes in the UTF-8 file
    // but gives one "?", since it is decoded before it is encoded. The initialise command stands
    // in front, the feed and cut behind.
    const QByteArray expected = QByteArray::fromHex("1b40") + "\n====\nPEDIDO #0042\nCaf? 2x\n\n\n" +
                                QByteArray::fromHex("0a0a1d564200");
    // Counts from an empty queue, so this test has to run before the later one that also prints to
    // cozinha. GoogleTest keeps the order of definition unless told to shuffle.
    EXPECT_EQ(cups->wait_for_jobs("cozinha", 1).toHex(' ').toStdString(), expected.toHex(' ').toStdString());

    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "raw", "nao-existe", file}, &out), 2) << out.toStdString();
    EXPECT_TRUE(out.startsWith("ERRO: OpenPrinter: ")) << out.toStdString();
    EXPECT_TRUE(out.contains("(erro 1801)")) << out.toStdString();
    // Still one job: the failed open must not have sent the text to another queue.
    EXPECT_EQ(cups->job_count("cozinha"), 1);
}
// The Windows build's encoder and framing, run for real: the job selects the
// table after the initialise and holds the text in it.
TEST_F(WineSpoolerTest, CodePageJobArrivesEncodedInItsTable) {
    const QString file = prefix->file_path("acentos.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString::fromUtf8("João Conceição\nAçaí 🍧 €\n").toUtf8());
    }
    const int before = cups->job_count("balcao");
    QString out;
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "raw", "balcao", file, "cp860"}, &out), 0) << out.toStdString();
    // In this table ã is 0x84, ç is 0x87 and í is 0xa1. The sundae and the euro are not in it and
    // give one "?" each. The plain a is written \x61 because a hex escape takes in every hex digit
    // after it: \x87a would be read as one number.
    const QByteArray expected = QByteArray::fromHex("1b401b7403") + "Jo\x84o Concei\x87\x84o\nA\x87\x61\xa1 ? ?\n" +
                                QByteArray::fromHex("0a0a1d564200");
    EXPECT_EQ(cups->wait_for_jobs("balcao", before + 1).toHex(' ').toStdString(), expected.toHex(' ').toStdString());
}

TEST_F(WineSpoolerTest, AClosePrinterFailureAfterTheHandOverStillCountsAsPrinted) {
    const QString file = prefix->file_path("close.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PEDIDO #0007\n");
    }
    const int before = cups->job_count("balcao");
    QString out;
    // Exit code 0 matters here: by then the job has been handed over, and a failure would make a
    // caller print it again by another way. The failed close is only a warning in the output.
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "raw-close-fails", "balcao", file}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.startsWith("AVISO: ClosePrinter: ")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("OK\n")) << out.toStdString();
    // One job, so nothing would send a second, uncut copy.
    EXPECT_FALSE(cups->wait_for_jobs("balcao", before + 1).isEmpty());
    EXPECT_EQ(cups->job_count("balcao"), before + 1);
}

// The job's id comes from StartDocPrinter. Under wine the job leaves the
// spooler at EndDocPrinter and the printer's status reads 0: the job is
// finished at once, as the program has always taken it there.
TEST_F(WineSpoolerTest, AJobHasTheIdStartDocPrinterGaveItAndUnderWineIsFinishedAtOnce) {
    const QString file = prefix->file_path("seguir.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PEDIDO #0009\n");
    }
    QString out;
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "raw", "cozinha", file}, &out), 0) << out.toStdString();
    // The pattern covers the whole output, so an extra warning line would fail it. The captured id
    // is then used to ask for the job's state.
    const QRegularExpressionMatch m = QRegularExpression("^TRABALHO (\\d+)\nOK\n$").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "job", "cozinha", m.captured(1)}, &out), 0) << out.toStdString();
    EXPECT_EQ(out, "finished\n");
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "state", "cozinha"}, &out), 0) << out.toStdString();
    EXPECT_EQ(out, "STATUS 0 ATRIBUTOS 0 imprimindo\n");
    // An unknown printer is no error when its state is asked for: the answer is "-" with exit code
    // 0. Asking for a job on it does fail, with code 2.
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "state", "nao-existe"}, &out), 0) << out.toStdString();
    EXPECT_EQ(out, "-\n");
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "job", "nao-existe", "1"}, &out), 2) << out.toStdString();
    EXPECT_TRUE(out.startsWith("ERRO: OpenPrinter: ")) << out.toStdString();
}

// The same readings against a stand-in spooler, as a real one reports a
// paused printer, one out of paper or offline, and a job held, printed,
// removed or gone: the structures are read from the spooler's buffers and
// every printer opened is closed again.
TEST_F(WineSpoolerTest, AStandInSpoolerReportsAPausedPrinterAndAHeldJob) {
    // The numbers are hexadecimal: the printer rows give the status and then the attributes, the
    // job rows the job's status. Flags can be combined, as in 11, which is 10 (out of paper) plus
    // 1 (paused) and must be reported as the paper.
    const std::pair<const char*, const char*> cases[] = {
        {"printer:0:0", "imprimindo"},
        {"printer:1:0", "pausada"},          // PRINTER_STATUS_PAUSED
        {"printer:10:0", "sem-papel"},       // PRINTER_STATUS_PAPER_OUT
        {"printer:80:0", "desconectada"},    // PRINTER_STATUS_OFFLINE
        {"printer:0:400", "desconectada"},   // PRINTER_ATTRIBUTE_WORK_OFFLINE
        {"printer:400000:0", "tampa-aberta"}, // PRINTER_STATUS_DOOR_OPEN
        {"printer:100000:0", "intervencao"}, // PRINTER_STATUS_USER_INTERVENTION
        {"printer:2:0", "erro"},             // PRINTER_STATUS_ERROR
        {"printer:11:0", "sem-papel"},       // paused and out of paper: the paper says more
        {"job:1", "unfinished"},             // JOB_STATUS_PAUSED: held
        {"job:0", "unfinished"},             // queued
        {"job:10", "unfinished"},            // JOB_STATUS_PRINTING
        {"job:1000", "unfinished"},          // JOB_STATUS_COMPLETE: sent, not printed yet
        {"job:80", "finished"},              // JOB_STATUS_PRINTED
        {"job:100", "finished"},             // JOB_STATUS_DELETED: removed
        {"job:gone", "finished"},            // GetJob: ERROR_INVALID_PARAMETER
        {"job:silent", "finished"},          // GetJob fails without a code, as under wine
        {"job:denied", "ERRO GetJob: "},     // any other failure: nothing follows from it
    };
    QStringList args{KORVANA_SPOOLER_PROBE, "double"};
    for (const auto& [c, expected] : cases) args << c;
    QString out;
    ASSERT_EQ(run(args, &out), 0) << out.toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    // Checked with ASSERT before the loop, since the rows are matched to the output lines by
    // position.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(cases))) << out.toStdString();
    // Only the start of each line is compared, because text may follow it, such as the details of
    // a GetJob error.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(lines[static_cast<qsizetype>(i)].startsWith(QString::fromLatin1(cases[i].first) + ' ' +
                                                               QString::fromLatin1(cases[i].second)))
            << lines[static_cast<qsizetype>(i)].toStdString();
    EXPECT_FALSE(out.contains("impressora aberta")) << out.toStdString();
}

// The Windows build's network printer code, Winsock for real: the status
// request, then the framed text once per copy; paper out sends nothing more;
// a refused connection fails.
TEST_F(WineSpoolerTest, NetworkPrinterThroughWinsock) {
    FakeNetPrinter printer;
    ASSERT_TRUE(printer.start());
    const QString file = prefix->file_path("rede.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString::fromUtf8("PEDIDO #0042\nAçaí\n").toUtf8());
    }
    QString out;
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "net", printer.address(), file, "cp860", "2"}, &out), 0) << out.toStdString();
    EXPECT_EQ(out, "PAPEL presente\nOK\n");
    ASSERT_TRUE(printer.wait_for_connections(1));
    const QByteArray copy = QByteArray::fromHex("1b401b7403") + "PEDIDO #0042\nA\x87\x61\xa1\n" +
                            QByteArray::fromHex("0a0a1d564200");
    // Three parts in one connection: the status request once, then the framed text twice. Each
    // copy has its own initialise, select command and cut, so the copies come out as separate
    // tickets.
    EXPECT_EQ(printer.connections().at(0).toHex(' ').toStdString(),
              (QByteArray::fromHex("100404") + copy + copy).toHex(' ').toStdString());

    printer.set_answer(FakeNetPrinter::Answer::Out);
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "net", printer.address(), file}, &out), 2) << out.toStdString();
    EXPECT_EQ(out, "PAPEL sem-papel\nERRO: sem papel\n");
    ASSERT_TRUE(printer.wait_for_connections(2));
    // The three bytes of the status request are all that arrived, so the program waited for the
    // answer before sending any text.
    EXPECT_EQ(printer.connections().at(1), QByteArray::fromHex("100404"));

    printer.set_mode(FakeNetPrinter::Mode::Refuse);
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "net", printer.address(), file}, &out), 2) << out.toStdString();
    EXPECT_TRUE(out.contains("ERRO: conexão: conexão recusada")) << out.toStdString();
    // The refused attempt is not counted: the two connections are those of the earlier runs.
    EXPECT_EQ(printer.connection_count(), 2);
}
#else
// A plain TEST under the same name, as the fixture exists only in the other branch. It makes a
// build without the cross-compiler report a skipped test, where otherwise the wine tests would be
// absent without a word.
TEST(WineSpoolerTest, ListsTheCupsQueuesAsPrinters) {
    GTEST_SKIP() << "x86_64-w64-mingw32-g++ not found: the spooler probe was not cross-compiled";
}
#endif
