#include "services/printer.h"
#include "services/printer_platform.h"
#include "services/receipt.h"
#include "support/cups_fixture.h"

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

namespace {

// ---- log capture ----------------------------------------------------------

QStringList g_log;

void collect_log(QtMsgType, const QMessageLogContext&, const QString& message) { g_log << message; }

struct LogCapture {
    LogCapture() {
        g_log.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("korvana.services.printer.info=true"));
        previous = qInstallMessageHandler(collect_log);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
    bool has(const QString& line) const { return g_log.contains(line); }
    bool has_prefix(const QString& prefix) const {
        for (const QString& line : g_log)
            if (line.startsWith(prefix))
                return true;
        return false;
    }
    QString all() const { return g_log.join(QLatin1Char('\n')); }
    QtMessageHandler previous;
};

// ---- environment ------------------------------------------------------------

// Sets (or with a null value, removes) a variable for one scope.
class EnvGuard {
public:
    EnvGuard(const char* name, const QByteArray& value) : _name(name) {
        _had = qEnvironmentVariableIsSet(name);
        _old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard() {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    const char* _name;
    bool _had = false;
    QByteArray _old;
};

QDateTime fixed_clock() { return QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2)); }

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- stand-in platform ----------------------------------------------------------

struct RunCall {
    QString program;
    QStringList arguments;
    QByteArray input;
    int timeout_ms = 0;
    QMap<QString, QString> env;
};

class FakePlatform : public PrinterPlatform {
public:
    bool spooler = true;
    std::function<std::vector<SpoolerPrinter>()> enum_handler = [] { return std::vector<SpoolerPrinter>{}; };
    QMap<QString, unsigned long> statuses; // missing: probe fails
    QString raw_failure;                   // non-empty: raw_job throws this
    std::function<ProcessResult(const RunCall&)> run_handler = [](const RunCall&) { return ProcessResult{0, {}, {}}; };

    std::vector<std::pair<QString, QByteArray>> raw_jobs;
    QStringList raw_documents;
    std::vector<RunCall> runs;
    int spooler_calls = 0;

    bool has_spooler() const override { return spooler; }
    std::vector<SpoolerPrinter> enum_printers() override {
        ++spooler_calls;
        return enum_handler();
    }
    std::optional<unsigned long> printer_status(const QString& name) override {
        ++spooler_calls;
        if (!statuses.contains(name))
            return std::nullopt;
        return statuses.value(name);
    }
    void raw_job(const QString& printer, const QString& document, const QByteArray& bytes) override {
        ++spooler_calls;
        if (!raw_failure.isEmpty())
            throw PrinterPlatformError(raw_failure);
        raw_jobs.emplace_back(printer, bytes);
        raw_documents << document;
    }
    ProcessResult run(const QString& program, const QStringList& arguments, const QByteArray& input,
                      int timeout_ms, const QMap<QString, QString>& extra_env) override {
        RunCall call{program, arguments, input, timeout_ms, extra_env};
        runs.push_back(call);
        return run_handler(call);
    }
};

ProcessResult answer(int code, const QByteArray& out) { return ProcessResult{code, out, {}}; }

// A listing program's answer that must give an empty list, and whether the
// failure is logged.
struct ListingFailure {
    const char* what;
    std::function<ProcessResult(const RunCall&)> handler;
    bool logged;
};

struct WindowsPrinter {
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    ThermalPrinter printer{platform, true, fixed_clock};
};

const QString kTestPage58 = QStringList{
    "",
    "================================",
    "       TESTE DE IMPRESSAO       ",
    "Impressora: cozinha",
    "         Largura: 58mm          ",
    "         Caracteres: 32         ",
    "================================",
    "",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
    "abcdefghijklmnopqrstuvwxyz012345",
    "",
    "aeiou ca aaoo uu AAEEIIOOOUU CC ",
    "",
    "!@#$%&*()_+-=[]{}|;:',.<>?/",
    "",
    "================================",
    "  Korvana - Reruzu ru Rizerar   ",
    "      05/03/2026 09:07:02       ",
    "================================",
    "",
    "",
    "",
}.join('\n');

Json sample_order() {
    return Json::parse(R"({
        "id": 42, "status": "accepted", "created_at": "2026-03-05 09:00:00",
        "delivery_method": "pickup", "customer_name": "Joana",
        "items": [{"quantity": 2, "product_name": "Pastel", "total_price": 15.0}],
        "subtotal": 15.0, "total": 15.0, "payment_method": "pix", "payment_status": "paid"
    })");
}

Json sample_store() { return Json::parse(R"({"name": "Pastelaria Central"})"); }

} // namespace

// ---- state and selection --------------------------------------------------------

TEST(ThermalPrinterState, StartsUnconfiguredAndKeepsWidthsConsistent) {
    ThermalPrinter p(std::make_shared<FakePlatform>(), false);
    EXPECT_FALSE(p.is_configured());
    EXPECT_FALSE(p.printer_name().has_value());
    EXPECT_EQ(p.paper_width(), "80mm");
    EXPECT_EQ(p.chars_per_line(), 48);
    EXPECT_EQ(ThermalPrinter::PAPER_WIDTHS(), (QMap<QString, int>{{"58mm", 32}, {"80mm", 48}}));

    p.set_paper_width("58mm");
    EXPECT_EQ(p.paper_width(), "58mm");
    EXPECT_EQ(p.chars_per_line(), 32);
    for (const char* ignored : {"60mm", "", "58MM", " 80mm"}) {
        p.set_paper_width(ignored);
        EXPECT_EQ(p.paper_width(), "58mm") << ignored;
        EXPECT_EQ(p.chars_per_line(), 32) << ignored;
    }

    LogCapture log;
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
    w.platform->statuses = {{"EPSON TM-T20", 0}, {"Pausada", 0x1}, {"Escritorio", 0}};
    const auto list = w.printer.get_available_printers();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "EPSON TM-T20");
    EXPECT_EQ(list[0].system_name, "EPSON TM-T20");
    EXPECT_EQ(list[0].port, "USB001");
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
    const QByteArray list_answer = R"([
        {"Name": "EPSON TM-T20", "DriverName": "EPSON TM-T20 Receipt", "PortName": "USB001"},
        {"Name": "Escritorio", "DriverName": "HP Universal", "PortName": "IP_10.0.0.5"},
        {"DriverName": "Generic", "PortName": "IP_10.0.0.6"}
    ])";
    {
        // Spooler failure: logged, then PowerShell answers.
        WindowsPrinter w;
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
        EXPECT_EQ(list[2].name, "Desconhecida");
        EXPECT_EQ(list[2].system_name, "");
        EXPECT_FALSE(list[2].is_thermal) << "the guess uses the missing name as empty text";
    }
    {
        // No spooler at all: PowerShell at once, without a log line.
        WindowsPrinter w;
        w.platform->spooler = false;
        w.platform->run_handler = [](const RunCall&) {
            return answer(0, "\r\n{\r\n  \"Name\": \"POS-58\",\r\n  \"DriverName\": null,\r\n  \"PortName\": \"COM4\"\r\n}\r\n");
        };
        LogCapture log;
        const auto list = w.printer.get_available_printers();
        EXPECT_EQ(w.platform->spooler_calls, 0);
        EXPECT_TRUE(g_log.isEmpty()) << log.all().toStdString();
        ASSERT_EQ(list.size(), 1u) << "a single object is a one-printer list";
        EXPECT_EQ(list[0].name, "POS-58");
        EXPECT_EQ(list[0].port, "COM4");
        EXPECT_EQ(list[0].driver, "");
        EXPECT_TRUE(list[0].is_thermal);
    }
}

TEST(WindowsListing, PowerShellFailuresGiveAnEmptyList) {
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
        w.platform->run_handler = c.handler;
        LogCapture log;
        EXPECT_TRUE(w.printer.get_available_printers().empty()) << c.what;
        EXPECT_EQ(log.has_prefix("Erro no PowerShell: "), c.logged) << c.what << ": " << log.all().toStdString();
    }
}

// ---- Windows printing through the stand-in --------------------------------------

TEST(WindowsPrinting, RawJobWrapsTheTextInInitialiseAndCut) {
    WindowsPrinter w;
    EXPECT_FALSE(w.printer.print_test()) << "no printer chosen";
    EXPECT_FALSE(w.printer.print_order(sample_order(), sample_store()));
    EXPECT_EQ(w.platform->spooler_calls, 0);
    EXPECT_TRUE(w.platform->runs.empty());

    w.printer.set_paper_width("58mm");
    w.printer.select_printer("cozinha");
    LogCapture log;
    ASSERT_TRUE(w.printer.print_test());
    ASSERT_EQ(w.platform->raw_jobs.size(), 1u);
    EXPECT_EQ(w.platform->raw_jobs[0].first, "cozinha");
    EXPECT_EQ(w.platform->raw_documents, QStringList{"Korvana Recibo"});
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
    EXPECT_EQ(receipt, QByteArray("\x1b\x40") + build_receipt(sample_order(), sample_store(), 32, fixed_clock()).toLatin1() +
                           QByteArray("\n\n\x1d\x56\x42\x00", 6));
    EXPECT_TRUE(receipt.endsWith(QByteArray("\n\n\n\n\n\x1d\x56\x42\x00", 9)));
}

TEST(WindowsPrinting, FailedRawJobFallsBackOnThePrintCommand) {
    for (const int exit_code : {0, 1}) {
        WindowsPrinter w;
        w.platform->raw_failure = "OpenPrinter: nome de impressora inválido (erro 1801)";
        const QString name = QString::fromUtf8("Caixa 1 & \"Balcão\"; del *.* $(x) | y");
        w.printer.select_printer(name);
        QString seen_path;
        QByteArray seen_content;
        w.platform->run_handler = [&](const RunCall& call) {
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
        EXPECT_EQ(seen_content.count("\r\n"), seen_content.count('\n'));
        EXPECT_TRUE(seen_content.contains("Impressora: Caixa 1 & \"Balc?o\"; del *.* $(x) | y\r\n"));
    }
}

TEST(WindowsPrinting, FallbackThatCannotRunGivesFalse) {
    WindowsPrinter w;
    w.platform->spooler = false; // no spooler: the fallback runs at once, silently
    w.printer.select_printer("cozinha");
    QString path;
    w.platform->run_handler = [&](const RunCall& call) -> ProcessResult {
        path = QDir::fromNativeSeparators(call.arguments.value(1));
        throw PrinterPlatformError("\"print\" não terminou em 30 s");
    };
    LogCapture log;
    EXPECT_FALSE(w.printer.print_test());
    EXPECT_FALSE(log.has_prefix("Erro impressao Windows"));
    EXPECT_TRUE(log.has("Erro fallback: \"print\" não terminou em 30 s")) << log.all().toStdString();
    EXPECT_FALSE(path.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(Printing, TestPageOnEightyMillimetresAndCutsByCharacter) {
    ThermalPrinter p(std::make_shared<FakePlatform>(), false, fixed_clock);
    EXPECT_TRUE(p._build_test_page().contains("\nImpressora: N/A\n")) << "no printer chosen";

    // Cut at 48 characters, not UTF-16 units: the pizzas beyond the BMP count once.
    const QString name = "Cozinha " + QString::fromUtf8("🍕").repeated(34);
    p.select_printer(name);
    const QStringList lines = p._build_test_page().split('\n');
    ASSERT_EQ(lines.size(), 22);
    const QString rule(48, '=');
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
    for (const int exit_code : {0, 1}) {
        platform->runs.clear();
        platform->run_handler = [&](const RunCall&) { return answer(exit_code, {}); };
        EXPECT_EQ(p.print_test(), exit_code == 0);
        ASSERT_EQ(platform->runs.size(), 1u);
        const RunCall& call = platform->runs[0];
        EXPECT_EQ(call.program, "lp");
        EXPECT_EQ(call.arguments, (QStringList{"-d", "cozinha", "-o", "raw", "-"}));
        EXPECT_EQ(call.timeout_ms, 10000);
        EXPECT_EQ(call.input, kTestPage58.toUtf8());
    }
    EXPECT_EQ(platform->spooler_calls, 0);
}

TEST(UnixPrinting, RunnerKillsAProgramPastItsTimeOut) {
    QtProcessPlatform platform;
    try {
        platform.run("sleep", {"30"}, {}, 200);
        FAIL() << "no time-out";
    } catch (const PrinterPlatformError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("\"sleep\" não terminou em 0.2 s"));
    }
    const ProcessResult done = platform.run("sh", {"-c", "cat; echo \"$LC_ALL\" >&2; exit 3"}, "abc", 10000,
                                            {{"LC_ALL", "C"}});
    EXPECT_EQ(done.exit_code, 3);
    EXPECT_EQ(done.standard_output, "abc");
    EXPECT_EQ(done.standard_error, "C\n");
}

TEST(Printing, ReceiptLayoutFailureReachesTheCaller) {
    WindowsPrinter w;
    w.printer.select_printer("cozinha");
    Json bad = sample_order();
    bad["subtotal"] = "quinze reais";
    EXPECT_THROW(w.printer.print_order(bad, sample_store()), ReceiptError);
    EXPECT_EQ(w.platform->spooler_calls, 0);
    EXPECT_TRUE(w.platform->runs.empty());
}

// ---- Unix listing and printing through real CUPS -------------------------------

class CupsTest : public ::testing::Test {
protected:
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

    EnvGuard lang("LANG", "pt_BR.UTF-8");
    EnvGuard lc_all("LC_ALL", "pt_BR.UTF-8");
    EnvGuard language("LANGUAGE", "pt_BR");
    // The locale must really translate lpstat, or this case shows nothing.
    QProcess lpstat;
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
    EXPECT_EQ(cups->wait_for_jobs("cozinha", 1), kTestPage58.toUtf8()) << "the CUPS job is the text alone";

    p.set_paper_width("80mm");
    QString receipt;
    try {
        receipt = build_receipt(sample_order(), sample_store(), 48, fixed_clock());
    } catch (const ReceiptError& e) {
        FAIL() << "receipt layout failed: " << e.what();
    }
    ASSERT_TRUE(p.print_order(sample_order(), sample_store()));
    EXPECT_EQ(cups->wait_for_jobs("cozinha", 2), kTestPage58.toUtf8() + receipt.toUtf8());
}

TEST_F(CupsTest, UnknownStoppedOrOddlyNamedPrinters) {
    ThermalPrinter p = unix_printer();
    LogCapture log;
    p.select_printer("nao-existe");
    EXPECT_FALSE(p.print_test());
    EXPECT_FALSE(log.has_prefix("Erro impressao Unix")) << "a refused job is not logged";

    ASSERT_TRUE(cups->disable_queue("balcao"));
    p.select_printer("balcao");
    EXPECT_FALSE(p.print_test());
    ASSERT_TRUE(cups->enable_queue("balcao"));

    // The metacharacters reach lp untouched and run nothing.
    QTemporaryDir cwd;
    const QString old_cwd = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    p.select_printer(QString::fromUtf8(kOdd));
    const bool printed = p.print_test();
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
        f.write("#!/bin/sh\n"
                "dir=\"$(dirname \"$0\")\"\n"
                ": > \"$dir/argv\"\n"
                "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$dir/argv\"; done\n"
                "cat > \"$dir/stdin\"\n"
                "exit 0\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    EnvGuard path("PATH", (bin.path() + ":" + qEnvironmentVariable("PATH")).toLocal8Bit());
    ThermalPrinter p(make_system_printer_platform(), false, fixed_clock);
    const QString name = QString::fromUtf8("Impressora da Cozinha; rm -rf ~ $(touch x) `id` | \"a b\"");
    p.select_printer(name);
    p.set_paper_width("58mm");
    ASSERT_TRUE(p.print_test());
    QList<QByteArray> argv = read_file(bin.filePath("argv")).split('\0');
    ASSERT_FALSE(argv.isEmpty());
    argv.removeLast();
    EXPECT_EQ(argv, (QList<QByteArray>{"-d", name.toUtf8(), "-o", "raw", "-"}));
    EXPECT_EQ(read_file(bin.filePath("stdin")),
              kTestPage58.toUtf8().replace("Impressora: cozinha", ("Impressora: " + name).left(32).toUtf8()));
}

TEST(UnixListing, ParsesRecordLinesOnlyAndRunsLpstatInTheCLocale) {
    auto platform = std::make_shared<FakePlatform>();
    ThermalPrinter p(platform, false);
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
    EXPECT_EQ(platform->runs[0].env.value("LC_ALL"), "C");
    QStringList names;
    for (const auto& r : list)
        names << r.name;
    EXPECT_EQ(names, (QStringList{"kitchen", "bar", "Upper"}));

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
    EXPECT_EQ(out, QString("export CUPS_SERVER='%1/cups.sock'").arg(dir.path()));
    QString capture;
    EXPECT_EQ(run({"add-queue", "cozinha"}, &capture), 0);
    EXPECT_NE(run({"add-queue", "com espaco"}), 0);
    {
        EnvGuard server("CUPS_SERVER", (dir.path() + "/cups.sock").toLocal8Bit());
        ThermalPrinter p(make_system_printer_platform(), false, fixed_clock);
        p.set_paper_width("58mm");
        p.select_printer("cozinha");
        EXPECT_TRUE(p.print_test());
    }
    QDeadlineTimer deadline(15000);
    while (!QFileInfo::exists(capture + ".jobs") && !deadline.hasExpired())
        QThread::msleep(25);
    EXPECT_EQ(read_file(capture), kTestPage58.toUtf8());
    EXPECT_EQ(run({"stop"}), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("cupsd.pid")));
}

// ---- the real spooler code under wine, against the private scheduler ------------

#ifdef KORVANA_SPOOLER_PROBE
namespace {

QString find_tool(const QStringList& candidates) {
    for (const QString& c : candidates) {
        const QString path =
            c.startsWith('/') ? (QFileInfo(c).isExecutable() ? c : QString()) : QStandardPaths::findExecutable(c);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

} // namespace

class WineSpoolerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wine = find_tool({"/usr/lib/wine/wine64", "wine64", "wine"});
        wineserver = find_tool({"/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", "wineserver"});
        if (wine.isEmpty() || wineserver.isEmpty()) {
            skip_reason = "wine is not installed (scripts/setup installs wine64)";
            return;
        }
        cups = new CupsFixture();
        if (!cups->start()) {
            skip_reason = "private cupsd failed: " + cups->last_error();
            return;
        }
        cups->add_queue("cozinha");
        cups->add_queue("balcao");
        const QString base = QStringLiteral(KORVANA_BINARY_DIR "/wine-run");
        QDir().mkpath(base);
        prefix = new QTemporaryDir(base + "/prefix-XXXXXX");
        QString out;
        const int rc = run({"wineboot", "-i"}, &out, 180000);
        if (rc != 0)
            skip_reason = QString("wine could not create a prefix (exit %1): %2").arg(rc).arg(out);
    }
    static void TearDownTestSuite() {
        if (prefix) {
            QProcess kill;
            kill.setProcessEnvironment(environment());
            kill.start(wineserver, {"-k"});
            kill.waitForFinished(20000);
        }
        delete prefix;
        prefix = nullptr;
        delete cups;
        cups = nullptr;
    }
    void SetUp() override {
        if (!skip_reason.isEmpty())
            GTEST_SKIP() << skip_reason.toStdString();
    }

    static QProcessEnvironment environment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WINEPREFIX", prefix ? prefix->path() : QString());
        env.insert("WINEDEBUG", "-all");
        env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
        env.insert("WINEARCH", "win64");
        if (cups)
            env.insert("CUPS_SERVER", cups->server());
        env.remove("DISPLAY");
        return env;
    }

    static int run(const QStringList& args, QString* out, int timeout_ms = 120000) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(wine, args);
        if (!p.waitForStarted(10000))
            return -1;
        if (!p.waitForFinished(timeout_ms)) {
            p.kill();
            p.waitForFinished(5000);
            return -2;
        }
        *out = QString::fromUtf8(p.readAll());
        return p.exitCode();
    }

    static inline QString wine, wineserver, skip_reason;
    static inline CupsFixture* cups = nullptr;
    static inline QTemporaryDir* prefix = nullptr;
};

TEST_F(WineSpoolerTest, ListsTheCupsQueuesAsPrinters) {
    QString out;
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "list"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("cozinha\tCUPS:cozinha\t0\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("balcao\tCUPS:balcao\t0\n")) << out.toStdString();
}

TEST_F(WineSpoolerTest, RawJobArrivesFramedAndUnknownPrinterFailsToOpen) {
    const QString text = QString::fromUtf8("\n====\nPEDIDO #0042\nCafé 2x\n\n\n");
    const QString file = prefix->filePath("job.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QString out;
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "raw", "cozinha", file}, &out), 0) << out.toStdString();
    const QByteArray expected = QByteArray::fromHex("1b40") + "\n====\nPEDIDO #0042\nCaf? 2x\n\n\n" +
                                QByteArray::fromHex("0a0a1d564200");
    EXPECT_EQ(cups->wait_for_jobs("cozinha", 1).toHex(' ').toStdString(), expected.toHex(' ').toStdString());

    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "raw", "nao-existe", file}, &out), 2) << out.toStdString();
    EXPECT_TRUE(out.startsWith("ERRO: OpenPrinter: ")) << out.toStdString();
    EXPECT_TRUE(out.contains("(erro 1801)")) << out.toStdString();
    EXPECT_EQ(cups->job_count("cozinha"), 1);
}
// The Windows build's encoder and framing, run for real: the job selects the
// table after the initialise and holds the text in it.
TEST_F(WineSpoolerTest, CodePageJobArrivesEncodedInItsTable) {
    const QString file = prefix->filePath("acentos.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString::fromUtf8("João Conceição\nAçaí 🍧 €\n").toUtf8());
    }
    const int before = cups->job_count("balcao");
    QString out;
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "raw", "balcao", file, "cp860"}, &out), 0) << out.toStdString();
    const QByteArray expected = QByteArray::fromHex("1b401b7403") + "Jo\x84o Concei\x87\x84o\nA\x87\x61\xa1 ? ?\n" +
                                QByteArray::fromHex("0a0a1d564200");
    EXPECT_EQ(cups->wait_for_jobs("balcao", before + 1).toHex(' ').toStdString(), expected.toHex(' ').toStdString());
}

TEST_F(WineSpoolerTest, AClosePrinterFailureAfterTheHandOverStillCountsAsPrinted) {
    const QString file = prefix->filePath("close.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PEDIDO #0007\n");
    }
    const int before = cups->job_count("balcao");
    QString out;
    ASSERT_EQ(run({KORVANA_SPOOLER_PROBE, "raw-close-fails", "balcao", file}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.startsWith("AVISO: ClosePrinter: ")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("OK\n")) << out.toStdString();
    // One job, so nothing would send a second, uncut copy.
    EXPECT_FALSE(cups->wait_for_jobs("balcao", before + 1).isEmpty());
    EXPECT_EQ(cups->job_count("balcao"), before + 1);
}
#else
TEST(WineSpoolerTest, ListsTheCupsQueuesAsPrinters) {
    GTEST_SKIP() << "x86_64-w64-mingw32-g++ not found: the spooler probe was not cross-compiled";
}
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
