/*
 * Checks the receipt printer from its settings down to the bytes and commands it hands to the
 * system. Most tests replace the platform with one that records each call and answers through
 * handlers the test sets, so listing and printing on Windows and Unix run on any machine. A test
 * chooses a printer, sets what the platform answers, prints, and then compares the recorded jobs,
 * program runs and log lines. The handlers must be in place before the call they answer. One test
 * runs real programs to check time-outs and how input and output are passed.
 */
#include "services/printer.h"
#include "services/printer_platform.h"
#include "services/receipt.h"
#include "support/printer_doubles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

using namespace printer_doubles;

// ---- state and selection --------------------------------------------------------

TEST(ThermalPrinterState, StartsUnconfiguredAndKeepsWidthsConsistent) {
    ThermalPrinter p(std::make_shared<FakePlatform>(), false);
    EXPECT_FALSE(p.is_configured());
    // No printer is an empty optional, not an empty name.
    EXPECT_FALSE(p.printer_name().has_value());
    EXPECT_EQ(p.paper_width(), "80mm");
    EXPECT_EQ(p.chars_per_line(), 48);
    EXPECT_EQ(ThermalPrinter::PAPER_WIDTHS(), (QMap<QString, int>{{"58mm", 32}, {"80mm", 48}}));

    p.set_paper_width("58mm");
    EXPECT_EQ(p.paper_width(), "58mm");
    EXPECT_EQ(p.chars_per_line(), 32);
    // A width must match a known one exactly, with no trimming and no change of case; otherwise
    // the call changes nothing. The tests start from 58mm and not from the default, so that
    // falling back to 80mm would be noticed.
    for (const char* ignored : {"60mm", "", "58MM", " 80mm"}) {
        p.set_paper_width(ignored);
        EXPECT_EQ(p.paper_width(), "58mm") << ignored;
        EXPECT_EQ(p.chars_per_line(), 32) << ignored;
    }

    LogCapture log;
    // The name is not checked against the installed printers; an unknown one is accepted and would
    // only fail when printing.
    EXPECT_TRUE(p.select_printer("NinguemConhece"));
    EXPECT_TRUE(p.is_configured());
    EXPECT_EQ(p.printer_name(), QString("NinguemConhece"));
    EXPECT_TRUE(log.has("Impressora selecionada: NinguemConhece")) << log.all().toStdString();
}

TEST(ThermalPrinterState, ThermalGuessIsASubstringTestOnLowerCasedNameAndPort) {
    struct Case {
        const char* name;
        const char* port;
        bool thermal;
    };
    // One hit in the name or the port is enough. An office printer on USB001 counts as thermal
    // because of its port, and "Brother Compact" because "compact" contains "com". The accented
    // capitals check that lower-casing goes beyond ASCII. The guess is therefore only a hint for
    // the list.
    const Case cases[] = {
        {"HP LaserJet 1020", "IP_192.168.0.10", false},
        {"HP LaserJet 1020", "USB001", true},
        {"Brother Compact", "IP_10.0.0.2", true}, // "com" anywhere
        {"Xerox Phaser", "COM3", true},
        {"Kitchen", "LPT1:", true},
        {"IMPRESSORA TÉRMICA", "", true},
        {"Impressora Termica", "", true},
        {"Thermal 80", "", true},
        {"Caixa Recibo", "", true},
        {"ELGIN i9", "", true},
        {"EPSON TM-T20", "", true},
        {"Bematech MP-4200", "", true},
        {"DARUMA DR800", "", true},
        {"Diebold", "", true},
        {"Samsung", "ipp://x/printers/a", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThermalPrinter::_is_thermal_printer(QString::fromUtf8(c.name), QString::fromUtf8(c.port)),
                  c.thermal)
            << c.name << " / " << c.port;
}

// ---- Windows listing through the stand-in ---------------------------------------

TEST(WindowsListing, SpoolerKeepsPrintersWithStatusZeroOrUnreadable) {
    WindowsPrinter w;
    w.platform->enum_handler = [] {
        return std::vector<SpoolerPrinter>{{"EPSON TM-T20", "USB001"},
                                           {"Pausada", "IP_10.0.0.9"},
                                           {"Escritorio", "IP_10.0.0.5"},
                                           {"Sem Status", "IP_10.0.0.7"}};
    };
    // "Sem Status" is left out on purpose: the platform has no status for it, which is how an
    // unreadable one is tested. Such a printer stays in the list, while "Pausada" with its status
    // other than zero is dropped.
    w.platform->statuses = {{"EPSON TM-T20", 0}, {"Pausada", 0x1}, {"Escritorio", 0}};
    const auto list = w.printer.get_available_printers();
    // The remaining three keep the order of the enumeration.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "EPSON TM-T20");
    EXPECT_EQ(list[0].system_name, "EPSON TM-T20");
    EXPECT_EQ(list[0].port, "USB001");
    // The spooler's entries carry only a name and a port, so the driver stays empty on this path.
    EXPECT_EQ(list[0].driver, "");
    EXPECT_TRUE(list[0].is_thermal);
    EXPECT_EQ(list[1].name, "Escritorio");
    EXPECT_FALSE(list[1].is_thermal);
    EXPECT_EQ(list[2].name, "Sem Status");
    EXPECT_TRUE(w.platform->runs.empty()) << "no PowerShell when the spooler answered";

    // An empty enumeration is an answer too: no fallback.
    w.platform->enum_handler = [] { return std::vector<SpoolerPrinter>{}; };
    EXPECT_TRUE(w.printer.get_available_printers().empty());
    EXPECT_TRUE(w.platform->runs.empty());
}

TEST(WindowsListing, FallsBackOnPowerShell) {
    // The last entry has no Name, to show what the list makes of it.
    const QByteArray list_answer = R"([
        {"Name": "EPSON TM-T20", "DriverName": "EPSON TM-T20 Receipt", "PortName": "USB001"},
        {"Name": "Escritorio", "DriverName": "HP Universal", "PortName": "IP_10.0.0.5"},
        {"DriverName": "Generic", "PortName": "IP_10.0.0.6"}
    ])";
    {
        // Spooler failure: logged, then PowerShell answers.
        WindowsPrinter w;
        // An exception, unlike an empty list, means that the spooler gave no answer, and only then
        // is PowerShell asked.
        w.platform->enum_handler = []() -> std::vector<SpoolerPrinter> {
            throw PrinterPlatformError("EnumPrinters: acesso negado (erro 5)");
        };
        w.platform->run_handler = [&](const RunCall&) { return answer(0, list_answer); };
        LogCapture log;
        const auto list = w.printer.get_available_printers();
        EXPECT_TRUE(log.has("Erro ao listar impressoras: EnumPrinters: acesso negado (erro 5)")) << log.all().toStdString();
        ASSERT_EQ(w.platform->runs.size(), 1u);
        const RunCall& call = w.platform->runs[0];
        EXPECT_EQ(call.program, "powershell");
        // The status filter is part of the command, so the printers in the answer are already the
        // ready ones.
        EXPECT_EQ(call.arguments,
                  (QStringList{"-Command", "Get-Printer | Where-Object { $_.PrinterStatus -eq 0 } | "
                                           "Select-Object Name, DriverName, PortName | ConvertTo-Json"}));
        EXPECT_EQ(call.timeout_ms, 15000);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].name, "EPSON TM-T20");
        EXPECT_EQ(list[0].driver, "EPSON TM-T20 Receipt");
        EXPECT_EQ(list[0].port, "USB001");
        EXPECT_TRUE(list[0].is_thermal);
        EXPECT_EQ(list[1].system_name, "Escritorio");
        EXPECT_FALSE(list[1].is_thermal);
        // A missing name is replaced for display only. system_name stays empty, since there is no
        // queue of that name to print to.
        EXPECT_EQ(list[2].name, "Desconhecida");
        EXPECT_EQ(list[2].system_name, "");
        EXPECT_FALSE(list[2].is_thermal) << "the guess uses the missing name as empty text";
    }
    {
        // No spooler at all: PowerShell at once, without a log line.
        WindowsPrinter w;
        w.platform->spooler = false;
        w.platform->run_handler = [](const RunCall&) {
            // ConvertTo-Json writes a single result as a bare object and not as a list of one. The
            // line breaks around it and the null driver must not get in the way; null becomes an
            // empty text.
            return answer(0, "\r\n{\r\n  \"Name\": \"POS-58\",\r\n  \"DriverName\": null,\r\n  \"PortName\": \"COM4\"\r\n}\r\n");
        };
        LogCapture log;
        const auto list = w.printer.get_available_printers();
        EXPECT_EQ(w.platform->spooler_calls, 0);
        // The log is checked as a whole: a system without a spooler is no error and leaves no
        // line.
        EXPECT_TRUE(g_log.isEmpty()) << log.all().toStdString();
        ASSERT_EQ(list.size(), 1u) << "a single object is a one-printer list";
        EXPECT_EQ(list[0].name, "POS-58");
        EXPECT_EQ(list[0].port, "COM4");
        EXPECT_EQ(list[0].driver, "");
        EXPECT_TRUE(list[0].is_thermal);
    }
}

TEST(WindowsListing, PowerShellFailuresGiveAnEmptyList) {
    // The last field says whether a log line is expected. A non-zero exit is silent and its output
    // ignored, even when it is valid JSON; so is an answer of white space only. One bad entry
    // empties the whole list: the valid "A" before the 3 is lost as well. A name that is a number
    // is an error, unlike a name that is missing.
    const ListingFailure cases[] = {
        {"non-zero exit", [](const RunCall&) { return answer(1, R"({"Name":"X"})"); }, false},
        {"only whitespace", [](const RunCall&) { return answer(0, " \r\n\t"); }, false},
        {"not JSON", [](const RunCall&) { return answer(0, "Get-Printer : not recognized"); }, true},
        {"entry not an object", [](const RunCall&) { return answer(0, R"([{"Name":"A"}, 3])"); }, true},
        {"name not a text", [](const RunCall&) { return answer(0, R"({"Name": 7})"); }, true},
        {"no powershell", [](const RunCall&) -> ProcessResult {
             throw PrinterPlatformError("não foi possível iniciar \"powershell\"");
         }, true},
    };
    for (const ListingFailure& c : cases) {
        WindowsPrinter w;
        w.platform->spooler = false;
        // The handler replaces the answer for this case only; printer, platform and log are new on
        // each turn.
        w.platform->run_handler = c.handler;
        LogCapture log;
        EXPECT_TRUE(w.printer.get_available_printers().empty()) << c.what;
        EXPECT_EQ(log.has_prefix("Erro no PowerShell: "), c.logged) << c.what << ": " << log.all().toStdString();
    }
}

// ---- Windows printing through the stand-in --------------------------------------

TEST(WindowsPrinting, RawJobWrapsTheTextInInitialiseAndCut) {
    WindowsPrinter w;
    // Without a printer both calls give false before anything reaches the platform, as the two
    // counters show.
    EXPECT_FALSE(w.printer.print_test()) << "no printer chosen";
    EXPECT_FALSE(w.printer.print_order(sample_order(), sample_store()));
    EXPECT_EQ(w.platform->spooler_calls, 0);
    EXPECT_TRUE(w.platform->runs.empty());

    // The expected page below is laid out for 32 characters, so the width has to be set before
    // printing.
    w.printer.set_paper_width("58mm");
    w.printer.select_printer("cozinha");
    LogCapture log;
    ASSERT_TRUE(w.printer.print_test());
    ASSERT_EQ(w.platform->raw_jobs.size(), 1u);
    EXPECT_EQ(w.platform->raw_jobs[0].first, "cozinha");
    EXPECT_EQ(w.platform->raw_documents, QStringList{"Korvana Recibo"});
    // The length 6 is needed because the cut command ends in a zero byte: without it QByteArray
    // would stop there and the expected job would be one byte short.
    const QByteArray expected = QByteArray("\x1b\x40") + kTestPage58.toLatin1() + QByteArray("\n\n\x1d\x56\x42\x00", 6);
    EXPECT_EQ(w.platform->raw_jobs[0].second, expected);
    EXPECT_TRUE(log.has("Recibo enviado: cozinha")) << log.all().toStdString();
    EXPECT_TRUE(w.platform->runs.empty());

    // Characters outside ASCII (only the printer name can carry them) are "?",
    // one per character, also for characters beyond the BMP.
    w.printer.select_printer(QString::fromUtf8("Cozinha Térmica 🍕"));
    ASSERT_TRUE(w.printer.print_test());
    const QByteArray page = w.platform->raw_jobs.back().second;
    EXPECT_TRUE(page.contains("\nImpressora: Cozinha T?rmica ?\n")) << page.toStdString();

    // A receipt: its own three final line feeds, then the two of the framing and the cut.
    ASSERT_TRUE(w.printer.print_order(sample_order(), sample_store()));
    const QByteArray receipt = w.platform->raw_jobs.back().second;
    // The expected text is built with the same width and the same fixed time. toLatin1() equals
    // what the printer sends only as long as the sample receipt is plain ASCII, because the
    // printer replaces other characters with "?".
    EXPECT_EQ(receipt, QByteArray("\x1b\x40") + build_receipt(sample_order(), sample_store(), 32, fixed_clock()).toLatin1() +
                           QByteArray("\n\n\x1d\x56\x42\x00", 6));
    // Five line feeds in all, three of the receipt and two of the framing, then the four bytes of
    // the cut: nine, again with the length given for the zero at the end.
    EXPECT_TRUE(receipt.endsWith(QByteArray("\n\n\n\n\n\x1d\x56\x42\x00", 9)));
}

TEST(WindowsPrinting, FailedRawJobFallsBackOnThePrintCommand) {
    // Both exit codes, because the result of the print command decides what print_test returns
    // once the raw job has failed.
    for (const int exit_code : {0, 1}) {
        WindowsPrinter w;
        w.platform->raw_failure = "OpenPrinter: nome de impressora inválido (erro 1801)";
        // Full of characters that a shell would act on. The program must get them as part of one
        // argument, with no shell and no quoting in between.
        const QString name = QString::fromUtf8("Caixa 1 & \"Balcão\"; del *.* $(x) | y");
        w.printer.select_printer(name);
        QString seen_path;
        QByteArray seen_content;
        // The file has to be read while the command runs, because the printer removes it as soon
        // as the command is over.
        w.platform->run_handler = [&](const RunCall& call) {
            // value(1) gives an empty text if the argument is missing, so a wrong call fails in
            // the checks below and does not crash here.
            seen_path = call.arguments.value(1);
            seen_content = read_file(QDir::fromNativeSeparators(seen_path));
            return answer(exit_code, {});
        };
        LogCapture log;
        EXPECT_EQ(w.printer.print_test(), exit_code == 0);
        EXPECT_TRUE(log.has("Erro impressao Windows: OpenPrinter: nome de impressora inválido (erro 1801)"))
            << log.all().toStdString();
        ASSERT_EQ(w.platform->runs.size(), 1u);
        const RunCall& call = w.platform->runs[0];
        EXPECT_EQ(call.program, "print");
        ASSERT_EQ(call.arguments.size(), 2);
        EXPECT_EQ(call.arguments[0], "/D:" + name) << "the device option is one unaltered argument";
        EXPECT_TRUE(seen_path.endsWith(".txt"));
        EXPECT_EQ(QFileInfo(QDir::fromNativeSeparators(seen_path)).absolutePath(),
                  QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_EQ(call.timeout_ms, 30000);
        EXPECT_FALSE(QFileInfo::exists(QDir::fromNativeSeparators(seen_path))) << "temporary file removed";

        // Plain text only, in the Windows text-file convention, "?" for non-ASCII.
        EXPECT_FALSE(seen_content.contains('\x1b'));
        EXPECT_FALSE(seen_content.contains("\x1d\x56"));
        EXPECT_TRUE(seen_content.startsWith("\r\n====")) << seen_content.toStdString();
        // Equal counts mean that each line feed has a carriage return before it.
        EXPECT_EQ(seen_content.count("\r\n"), seen_content.count('\n'));
        // The label takes 12 characters and the name 36, together exactly the 48 of the wide
        // paper; a longer name would lose its end and this check would fail.
        EXPECT_TRUE(seen_content.contains("Impressora: Caixa 1 & \"Balc?o\"; del *.* $(x) | y\r\n"));
    }
}

TEST(WindowsPrinting, FallbackThatCannotRunGivesFalse) {
    WindowsPrinter w;
    w.platform->spooler = false; // no spooler: the fallback runs at once, silently
    w.printer.select_printer("cozinha");
    QString path;
    w.platform->run_handler = [&](const RunCall& call) -> ProcessResult {
        // The path is kept before the exception, so that the test can see whether the file is
        // removed on this way out too.
        path = QDir::fromNativeSeparators(call.arguments.value(1));
        throw PrinterPlatformError("\"print\" não terminou em 30 s");
    };
    LogCapture log;
    EXPECT_FALSE(w.printer.print_test());
    EXPECT_FALSE(log.has_prefix("Erro impressao Windows"));
    EXPECT_TRUE(log.has("Erro fallback: \"print\" não terminou em 30 s")) << log.all().toStdString();
    // Without this check the next one would pass for an empty path, which never exists.
    EXPECT_FALSE(path.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(Printing, TestPageOnEightyMillimetresAndCutsByCharacter) {
    ThermalPrinter p(std::make_shared<FakePlatform>(), false, fixed_clock);
    // The page can be built without a printer, although printing it is refused.
    EXPECT_TRUE(p._build_test_page().contains("\nImpressora: N/A\n")) << "no printer chosen";

    // Cut at 48 characters, not UTF-16 units: the pizzas beyond the BMP count once.
    const QString name = "Cozinha " + QString::fromUtf8("🍕").repeated(34);
    // "Impressora: Cozinha " takes 20 of the 48 characters and leaves room for 28 of the 34
    // pizzas. Counted in UTF-16 units only 14 would fit.
    p.select_printer(name);
    const QStringList lines = p._build_test_page().split('\n');
    // The page begins with a line feed and ends with three line feeds, so the split gives an empty
    // text at the start and three at the end, which count among the 22.
    ASSERT_EQ(lines.size(), 22);
    const QString rule(48, '=');
    // Centred lines are filled up to 48 on both sides, and an odd space goes to the right:
    // "Largura: 80mm" has 13 characters, which leaves 35, 17 before it and 18 after it.
    const QStringList expected = {
        "",
        rule,
        QString(15, ' ') + "TESTE DE IMPRESSAO" + QString(15, ' '),
        "Impressora: Cozinha " + QString::fromUtf8("🍕").repeated(28),
        QString(17, ' ') + "Largura: 80mm" + QString(18, ' '),
        QString(17, ' ') + "Caracteres: 48" + QString(17, ' '),
        rule,
        "",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
        "abcdefghijklmnopqrstuvwxyz0123456789",
        "",
        "aeiou ca aaoo uu AAEEIIOOOUU CC AAOO AAEEOO UU",
        "",
        "!@#$%&*()_+-=[]{}|;:',.<>?/",
        "",
        rule,
        QString(10, ' ') + "Korvana - Reruzu ru Rizerar" + QString(11, ' '),
        QString(14, ' ') + "05/03/2026 09:07:02" + QString(15, ' '),
        rule,
        "",
        "",
        "",
    };
    EXPECT_EQ(lines, expected);
}

TEST(UnixPrinting, LpGetsTheTextAloneOnStandardInput) {
    auto platform = std::make_shared<FakePlatform>();
    ThermalPrinter p(platform, false, fixed_clock);
    // The single steps refuse to run without a printer, as the whole does.
    EXPECT_FALSE(p._print_unix("x"));
    EXPECT_FALSE(p._print_windows_raw("x"));
    EXPECT_FALSE(p._print_windows_fallback("x"));
    EXPECT_TRUE(platform->runs.empty());
    EXPECT_EQ(platform->spooler_calls, 0);

    p.set_paper_width("58mm");
    p.select_printer("cozinha");
    // Success is the exit code of lp; a refused job gives false and there is no second way to
    // print.
    for (const int exit_code : {0, 1}) {
        platform->runs.clear();
        platform->run_handler = [&](const RunCall&) { return answer(exit_code, {}); };
        EXPECT_EQ(p.print_test(), exit_code == 0);
        ASSERT_EQ(platform->runs.size(), 1u);
        const RunCall& call = platform->runs[0];
        EXPECT_EQ(call.program, "lp");
        // The printer's name is an argument of its own after -d, and the dash at the end makes lp
        // read the text from standard input, so no temporary file is needed.
        EXPECT_EQ(call.arguments, (QStringList{"-d", "cozinha", "-o", "raw", "-"}));
        EXPECT_EQ(call.timeout_ms, 10000);
        // The input is the page as it is, in UTF-8, without the initialise and cut bytes that
        // frame the raw job on Windows.
        EXPECT_EQ(call.input, kTestPage58.toUtf8());
    }
    EXPECT_EQ(platform->spooler_calls, 0);
}

TEST(UnixPrinting, RunnerKillsAProgramPastItsTimeOut) {
    // The real runner with real programs; the test needs sleep and sh on the machine.
    QtProcessPlatform platform;
    try {
        // The program would take 30 s and gets 200 ms. If the runner waited for it, the line after
        // this call would report the failure.
        platform.run("sleep", {"30"}, {}, 200);
        FAIL() << "no time-out";
    } catch (const PrinterPlatformError& e) {
        // The limit is given in milliseconds but reported in seconds, so 200 reads as 0.2.
        EXPECT_EQ(e.message(), QString::fromUtf8("\"sleep\" não terminou em 0.2 s"));
    }
    // One run checks all the channels: cat returns the input on standard output, the variable set
    // for the run comes back on standard error, and an exit code of 3 is handed back as a result
    // and not thrown.
    const ProcessResult done = platform.run("sh", {"-c", "cat; echo \"$LC_ALL\" >&2; exit 3"}, "abc", 10000,
                                            {{"LC_ALL", "C"}});
    EXPECT_EQ(done.exit_code, 3);
    EXPECT_EQ(done.standard_output, "abc");
    EXPECT_EQ(done.standard_error, "C\n");
}

// A printer that fails gives false, but an order that cannot be laid out is an error in the data,
// and its exception passes through print_order unchanged.
TEST(Printing, ReceiptLayoutFailureReachesTheCaller) {
    WindowsPrinter w;
    w.printer.select_printer("cozinha");
    Json bad = sample_order();
    bad["subtotal"] = "quinze reais";
    EXPECT_THROW(w.printer.print_order(bad, sample_store()), ReceiptError);
    // The receipt is built completely before anything is sent, so a bad order leaves no
    // half-printed paper behind.
    EXPECT_EQ(w.platform->spooler_calls, 0);
    EXPECT_TRUE(w.platform->runs.empty());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
