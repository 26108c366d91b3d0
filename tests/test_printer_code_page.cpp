// Receipts in the printer's code page (CP860, CP850) and the ASCII default,
// through the private CUPS scheduler's capture queue and the Windows stand-in.
#include "services/code_page.h"
#include "services/printer.h"
#include "services/printer_platform.h"
#include "services/receipt.h"
#include "support/cups_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>

#include <iconv.h>

namespace {

using code_page::CodePage;

// Printed jobs and the receipts built for comparison take their time from this one function, so
// the time printed on them cannot differ between the two. The AsciiSendsTheGoldenReceiptsUnchanged
// test uses another moment, because its golden files were made with it.
QDateTime fixed_clock() { return QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2)); }

// A file that cannot be opened gives the same empty array as an empty file. A test that needs to
// tell a missing golden file from a wrong job has to check for emptiness itself.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray data_file(const QString& name) {
    return read_file(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/") + name);
}

Json accents_case() { return Json::parse(data_file(QStringLiteral("accents.json")).toStdString()); }

// Only meant for the two code pages: CodePage::ascii would also come out as CP850.
const char* iconv_name(CodePage page) { return page == CodePage::cp860 ? "CP860" : "CP850"; }

// The job text decoded by the iconv program, a separate implementation of the tables.
QString iconv_decode(const QByteArray& bytes, CodePage page) {
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QString::fromLatin1(iconv_name(page)),
                                          QStringLiteral("-t"), QStringLiteral("UTF-8")});
    // The marker text is returned in place of the decoded job, so the caller's comparison fails
    // and shows the reason.
    if (!iconv.waitForStarted(10000))
        return QStringLiteral("<iconv did not start>");
    iconv.write(bytes);
    // iconv reads its standard input to the end. Without closing the channel it would wait for
    // more bytes, and the wait below would run to its limit of 10 seconds.
    iconv.closeWriteChannel();
    iconv.waitForFinished(10000);
    return QString::fromUtf8(iconv.readAllStandardOutput());
}

// The bytes a job starts with in this page: ESC @ ESC t 3 for cp860, ESC @ ESC t 2 for cp850,
// nothing for ascii. The code pages therefore have a five-byte head, which the decoding tests cut
// off with mid(5).
QByteArray select_bytes(CodePage page) {
    return QByteArray::fromStdString(code_page::job_start(page));
}

// The length is given because the last byte is NUL; without it the array would end after five
// bytes. Only jobs through the spooler end with this feed and cut, so the CUPS tests compare
// against the golden file alone.
const QByteArray kCut("\n\n\x1d\x56\x42\x00", 6);

// ---- log capture and the Windows stand-in -------------------------------------

QStringList g_log;
// Qt takes a plain function pointer as its message handler, which cannot carry an object. That is
// why the messages go to a global list and not to a member of LogCapture.
void collect_log(QtMsgType, const QMessageLogContext&, const QString& message) { g_log << message; }

// While one of these lives, Qt's messages are collected and do not reach the handler that was
// there before; the destructor puts that handler back. The list is global and is cleared on
// construction, so a second capture inside the first would wipe what the first had gathered.
struct LogCapture {
    LogCapture() {
        g_log.clear();
        previous = qInstallMessageHandler(collect_log);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    QString all() const { return g_log.join(QLatin1Char('\n')); }
    QtMessageHandler previous;
};

// The spooler takes the raw job or fails with `raw_failure`; `print`
// (the fallback) has its text file read before it is removed.
class StandIn : public PrinterPlatform {
public:
    // Empty means that the spooler accepts jobs. Any other text is thrown as the error of each raw
    // job, which drives the printer to its print-command fallback.
    QString raw_failure;
    std::vector<QByteArray> raw_jobs;
    std::vector<QByteArray> printed_files;

    bool has_spooler() const override { return true; }
    std::vector<SpoolerPrinter> enum_printers() override { return {}; }
    std::optional<unsigned long> printer_status(const QString&) override { return std::nullopt; }
    QString raw_job(const QString&, const QString&, const QByteArray& bytes) override {
        if (!raw_failure.isEmpty())
            throw PrinterPlatformError(raw_failure);
        // Reached only by accepted jobs, so a failed one leaves no trace in raw_jobs. The id
        // handed back is the number of jobs so far: the first job gets "1".
        raw_jobs.push_back(bytes);
        return QString::number(raw_jobs.size());
    }
    print_queue::JobState job_state(const QString&, const QString&) override { return print_queue::JobState::Finished; }
    print_queue::QueueState queue_state(const QString&) override { return {}; }
    ProcessResult run(const QString&, const QStringList& arguments, const QByteArray&, int,
                      const QMap<QString, QString>&) override {
        // The second argument is the path of the text file. It has to be read during this call,
        // since the caller removes the file afterwards. value(1) gives an empty string if the
        // argument is absent, and the recorded content is then empty instead of the test crashing.
        printed_files.push_back(read_file(QDir::fromNativeSeparators(arguments.value(1))));
        return ProcessResult{0, {}, {}};
    }
};

} // namespace

// ---- tables and keys ------------------------------------------------------------

TEST(CodePageTables, MatchTheSystemIconv) {
    for (const CodePage page : {CodePage::cp860, CodePage::cp850}) {
        const code_page::UpperHalf& table =
            page == CodePage::cp860 ? code_page::cp860_upper_half() : code_page::cp850_upper_half();
        // UTF-32LE writes no byte order mark, so one input byte gives exactly four output bytes
        // and they fit in one char32_t. With a mark in front the first conversion would need
        // eight.
        iconv_t cd = iconv_open("UTF-32LE", iconv_name(page));
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << iconv_name(page);
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            char32_t out = 0;
            // iconv moves both pointers and lowers both counts as it converts, so they are set up
            // afresh for each byte.
            char* in_p = &in;
            char* out_p = reinterpret_cast<char*>(&out);
            size_t in_left = 1, out_left = sizeof out;
            ASSERT_NE(iconv(cd, &in_p, &in_left, &out_p, &out_left), static_cast<size_t>(-1)) << b;
            // The tables hold only the upper 128 characters, counted from 0x80: byte 0x84 is entry
            // 4, which is ã in CP860. Bytes below 0x80 must be the same as in ASCII.
            const char32_t expected = b < 0x80 ? static_cast<char32_t>(b) : table[static_cast<size_t>(b - 0x80)];
            EXPECT_EQ(out, expected) << iconv_name(page) << " byte " << b;
            EXPECT_LE(out, 0xFFFFu) << "the layout counts one UTF-16 unit per character";
            // And back: the encoder gives the byte again.
            EXPECT_EQ(code_page::encode(page, std::u16string(1, static_cast<char16_t>(out))),
                      std::string(1, static_cast<char>(b)));
        }
        iconv_close(cd);
        // The pizza is a surrogate pair, two UTF-16 units, yet it must give a single "?". The four
        // units of this text become three bytes.
        EXPECT_EQ(code_page::encode(page, u"€🍕x"), "??x") << "no euro in either page; one ? per character";
    }
}

TEST(CodePageTables, SettingsValuesAndTheSelectCommand) {
    struct Case {
        const char* value;
        const char* chosen;
        QByteArray start;
    };
    // The last three rows are values that match no key. Keys are compared with their case, so
    // "CP860" falls back to ascii just as the empty value and "latin1" do.
    const Case cases[] = {
        {"ascii", "ascii", {}},
        {"cp860", "cp860", QByteArray("\x1b\x40\x1b\x74\x03", 5)},
        {"cp850", "cp850", QByteArray("\x1b\x40\x1b\x74\x02", 5)},
        {"", "ascii", {}},
        {"CP860", "ascii", {}},
        {"latin1", "ascii", {}},
    };
    for (const Case& c : cases) {
        // A new printer for each row, because the default is checked before the value is set.
        ThermalPrinter p(std::make_shared<StandIn>(), false);
        EXPECT_EQ(p.code_page(), "ascii") << "default";
        p.set_code_page(QString::fromLatin1(c.value));
        EXPECT_EQ(p.code_page(), QString::fromLatin1(c.chosen)) << c.value;
        EXPECT_EQ(select_bytes(code_page::from_key(c.value)), c.start) << c.value;
    }
    EXPECT_EQ(ThermalPrinter::CODE_PAGES(), (QStringList{"ascii", "cp860", "cp850"}));
}

// ---- Windows raw job and print-command fallback ----------------------------------

TEST(CodePageWindows, RawJobSelectsThePageAfterTheInitialise) {
    const Json c = accents_case();
    for (const char* page : {"cp860", "cp850"}) {
        for (const int w : {32, 48}) {
            auto platform = std::make_shared<StandIn>();
            ThermalPrinter p(platform, true, fixed_clock);
            p.select_printer("cozinha");
            p.set_paper_width(w == 32 ? "58mm" : "80mm");
            p.set_code_page(page);
            ASSERT_TRUE(p.print_order(c.at("order"), c.at("store")));
            ASSERT_EQ(platform->raw_jobs.size(), 1u);
            // The CUPS job's bytes, then the spooler job's own feed and cut.
            const QString golden = QStringLiteral("accents_%1_%2.bin").arg(page).arg(w);
            // Compared as spaced hex, so that a failure prints readable bytes and not control
            // characters.
            EXPECT_EQ(platform->raw_jobs[0].toHex(' ').toStdString(),
                      (data_file(golden) + kCut).toHex(' ').toStdString())
                << golden.toStdString();
        }
    }
    // ASCII: the framing of old, byte for byte.
    auto platform = std::make_shared<StandIn>();
    // Neither the paper width nor the code page is set here. The expected bytes therefore also pin
    // the defaults: 48 columns and ascii, with ESC @ alone in front of the text.
    ThermalPrinter p(platform, true, fixed_clock);
    p.select_printer("cozinha");
    ASSERT_TRUE(p.print_order(c.at("order"), c.at("store")));
    EXPECT_EQ(platform->raw_jobs.at(0),
              QByteArray("\x1b\x40") + build_receipt(c.at("order"), c.at("store"), 48, fixed_clock()).toLatin1() + kCut);
}

TEST(CodePageWindows, PrintCommandFallbackPrintsAsciiAndSaysSo) {
    const Json c = accents_case();
    const QString ascii = build_receipt(c.at("order"), c.at("store"), 32, fixed_clock());
    const QString warning = QString::fromUtf8(
        "Fallback pelo comando print: impresso sem acentos (o comando não seleciona a página de código cp860)");
    for (const char* page : {"ascii", "cp860"}) {
        auto platform = std::make_shared<StandIn>();
        platform->raw_failure = "StartDocPrinter: falhou (erro 5)";
        ThermalPrinter p(platform, true, fixed_clock);
        p.select_printer("cozinha");
        p.set_paper_width("58mm");
        p.set_code_page(page);
        LogCapture log;
        ASSERT_TRUE(p.print_order(c.at("order"), c.at("store")));
        ASSERT_TRUE(p.print_test());
        ASSERT_EQ(platform->printed_files.size(), 2u);
        // The receipt laid out in ASCII, not the accented one with "?".
        EXPECT_EQ(platform->printed_files[0], ascii.toLatin1().replace("\n", "\r\n")) << page;
        EXPECT_FALSE(platform->printed_files[1].contains("Acentua"));
        // Compares two truth values: the warning must be there for cp860 and must be absent for
        // ascii, where the fallback loses nothing that the raw job would have had.
        EXPECT_EQ(g_log.contains(warning), QByteArray(page) == "cp860") << log.all().toStdString();
        // A text sent without its ASCII layout: folded line by line in a code
        // page; as of old ("?" for each letter outside ASCII) without one.
        ASSERT_TRUE(p._print_windows_raw(QString::fromUtf8("João\nAçaí\n")));
        EXPECT_EQ(platform->printed_files.back(),
                  QByteArray(page) == "cp860" ? QByteArray("Joao\r\nAcai\r\n") : QByteArray("Jo?o\r\nA?a?\r\n"));
    }
}

// ---- CUPS, through the capture queue ----------------------------------------------

class CodePageCups : public ::testing::Test {
protected:
    // One scheduler serves the whole suite, so its capture keeps growing from test to test. If the
    // start fails no queue is added, and SetUp fails each test with the scheduler's own error.
    static void SetUpTestSuite() {
        cups = new CupsFixture();
        if (cups->start())
            cups->add_queue(QStringLiteral("acentos"));
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(cups->running()) << cups->last_error().toStdString(); }

    ThermalPrinter printer(const char* page, int w, ThermalPrinter::Clock clock = fixed_clock) {
        ThermalPrinter p(make_system_printer_platform(), false, std::move(clock));
        p.select_printer(QStringLiteral("acentos"));
        p.set_paper_width(w == 32 ? QStringLiteral("58mm") : QStringLiteral("80mm"));
        p.set_code_page(QString::fromLatin1(page));
        return p;
    }
    // Prints with `send` and gives the bytes of that one job.
    static QByteArray next_job(const std::function<bool()>& send) {
        const QString queue = QStringLiteral("acentos");
        // Both values are read before sending, because the capture holds the earlier jobs too.
        // With 3 jobs and 1200 bytes captured, it waits for the fourth job and returns what
        // follows byte 1200.
        const int before = cups->job_count(queue);
        const qsizetype offset = cups->captured(queue).size();
        if (!send())
            return QByteArrayLiteral("<print failed>");
        return cups->wait_for_jobs(queue, before + 1).mid(offset);
    }
    static inline CupsFixture* cups = nullptr;
};

TEST_F(CodePageCups, ReceiptsArriveInTheCodePageByteForByte) {
    const Json c = accents_case();
    for (const CodePage page : {CodePage::cp860, CodePage::cp850}) {
        const char* key = page == CodePage::cp860 ? "cp860" : "cp850";
        for (const int w : {32, 48}) {
            ThermalPrinter p = printer(key, w);
            const QByteArray job = next_job([&] { return p.print_order(c.at("order"), c.at("store")); });
            const QString golden = QStringLiteral("accents_%1_%2.bin").arg(key).arg(w);
            EXPECT_EQ(job.toHex(' ').toStdString(), data_file(golden).toHex(' ').toStdString()) << golden.toStdString();

            // iconv reads the accented receipt back from the job.
            ASSERT_TRUE(job.startsWith(select_bytes(page)));
            const QString decoded = iconv_decode(job.mid(5), page);
            EXPECT_EQ(decoded, build_receipt(c.at("order"), c.at("store"), w, fixed_clock(), page));
            for (const char* text : {"João Conceição", "Açaí", "Pão de queijo", "Paçoca", "Cartão de crédito"})
                EXPECT_TRUE(decoded.contains(QString::fromUtf8(text))) << text << " in " << golden.toStdString();
            EXPECT_FALSE(decoded.contains(QChar(0x20AC)));
            EXPECT_TRUE(decoded.contains(QStringLiteral("1x Vinho do Porto 30")));
        }
    }
}

// The default code page, and any value the program does not know, send the
// golden receipts exactly as before, to CUPS and to the spooler: no select
// command, ASCII only.
TEST_F(CodePageCups, AsciiSendsTheGoldenReceiptsUnchanged) {
    // Read as the client reads the service's answers.
    const Json cases = json_read::parse_answer(data_file(QStringLiteral("cases.json")).toStdString());
    // Without a minimum, an empty case file would let the loop below pass with nothing checked.
    ASSERT_GE(cases.size(), 10u);
    int n = 0;
    for (const Json& c : cases) {
        for (const int w : {32, 48}) {
            // Every fifth job uses a key the program does not know, which must behave as ascii.
            // The count runs over both widths, so they both get it: job 5 has 32 columns, job 10
            // has 48.
            const char* page = ++n % 5 == 0 ? "latin9" : "ascii";
            // The footer time of the golden files.
            ThermalPrinter p = printer(page, w, [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)); });
            const QString golden =
                QString::fromStdString(c.at("name").get<std::string>()) + QStringLiteral("_%1.txt").arg(w);
            const QByteArray file = data_file(golden);
            ASSERT_FALSE(file.isEmpty()) << golden.toStdString();
            const QByteArray job = next_job([&] { return p.print_order(c.at("order"), c.at("store")); });
            EXPECT_EQ(job, file) << golden.toStdString() << " with " << page;

            // And the Windows raw job: the golden text in the old framing.
            auto spooler = std::make_shared<StandIn>();
            ThermalPrinter win(spooler, true, [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)); });
            win.select_printer(QStringLiteral("acentos"));
            win.set_paper_width(p.paper_width());
            win.set_code_page(QString::fromLatin1(page));
            ASSERT_TRUE(win.print_order(c.at("order"), c.at("store")));
            EXPECT_EQ(spooler->raw_jobs.at(0), QByteArray("\x1b\x40") + file + kCut) << golden.toStdString();
        }
    }
}

// A customer's text never commands the printer: no ESC p (drawer), GS V
// (cut), GS ! (size), ESC d (feed) or NUL reaches it, in ASCII or in a code page.
TEST_F(CodePageCups, CustomerControlBytesNeverReachThePrinter) {
    const char* hostile = R"({
        "id": 9, "delivery_method": "delivery", "created_at": "2026-03-05 09:00:00",
        "customer_name": "Ana\u001bp\u0000\u0019\u00fa Souza",
        "customer_phone": "\u001bd\u0005119999",
        "delivery_address": {"street": "Rua\u001d!\u0011 A", "number": "1\u0000", "complement": "casa\u001bi"},
        "items": [{"quantity": 1, "product_name": "Pastel\u001dV\u0000", "total_price": 8,
                   "variation_name": "Grande\u001bd\u0005", "obs": "sem\u0000sal\u007f",
                   "addons": [{"group": "Mo\u001bE\u0001lho", "name": "Alho\u001d!", "price": 1}]}],
        "subtotal": 8, "total": 8, "payment_method": "pix", "payment_formatted": "PIX\u001bp\u0001"
    })";
    const Json order = Json::parse(hostile);
    const Json store = Json::parse(R"({"name": "Loja\u001b@\u001bt\u0010", "address": "Rua\u0000B"})");
    // The same order with each control character written as a space.
    std::string clean_text = hostile;
    // Each escape is six characters long in the JSON text, hence the 6 in the replacement below. A
    // control character added to the order above must be added to this list as well, or the
    // expected receipt is no longer built from clean text.
    for (const char* control : {"\\u001b", "\\u001d", "\\u0000", "\\u0019", "\\u0005", "\\u0011", "\\u0001",
                                "\\u007f", "\\u0010"}) {
        for (size_t at = clean_text.find(control); at != std::string::npos; at = clean_text.find(control))
            clean_text.replace(at, 6, " ");
    }
    const Json clean = Json::parse(clean_text);
    const Json clean_store = Json::parse(R"({"name": "Loja @ t ", "address": "Rua B"})");

    for (const CodePage page : {CodePage::ascii, CodePage::cp860}) {
        ThermalPrinter p = printer(page == CodePage::ascii ? "ascii" : "cp860", 32);
        const QByteArray job = next_job([&] { return p.print_order(order, store); });
        const QByteArray start = select_bytes(page);
        ASSERT_TRUE(job.startsWith(start));
        const QByteArray body = job.mid(start.size());
        // The select command was cut off first, since it holds ESC itself. The cast is needed
        // where char is signed: 0xa3, the ú of CP860, would otherwise be negative and count as a
        // control byte.
        for (const char b : body)
            EXPECT_TRUE(b == '\n' || static_cast<unsigned char>(b) >= 0x20) << "control byte " << int(b);
        EXPECT_FALSE(body.contains('\x7f'));
        const QString expected = build_receipt(clean, clean_store, 32, fixed_clock(), page);
        EXPECT_EQ(body, QByteArray::fromStdString(code_page::encode(page, expected.toStdU16String())));
        // After "Ana", ESC becomes a space and the p stays as a plain letter; NUL and 0x19 become
        // two more spaces. The ú is folded to u in ASCII and sent as 0xa3 in CP860.
        EXPECT_TRUE(body.contains(page == CodePage::ascii ? QByteArray("Ana p  u Souza") : QByteArray("Ana p  \xa3 Souza")))
            << body.toStdString();
    }
}

TEST_F(CodePageCups, TestPageCarriesTheAccentLineInThePage) {
    for (const CodePage page : {CodePage::cp860, CodePage::cp850}) {
        ThermalPrinter p = printer(page == CodePage::cp860 ? "cp860" : "cp850", 32);
        const QByteArray job = next_job([&] { return p.print_test(); });
        ASSERT_TRUE(job.startsWith(select_bytes(page)));
        const QStringList lines = iconv_decode(job.mid(5), page).split('\n');
        // Splitting gives one piece more than there are line ends, so 23 pieces mean 22 line ends.
        // The ASCII page below has 21: the accent line is the one added.
        ASSERT_EQ(lines.size(), 23);
        EXPECT_EQ(lines[4], QStringLiteral("         Largura: 58mm          "));
        // The line is centred by characters, not by UTF-8 bytes: 26 characters in 32 columns leave
        // three spaces on each side.
        EXPECT_EQ(lines[5], QStringLiteral("   Acentuação: ÁÉÍÓÚ âêô ãõ ç   "));
        EXPECT_EQ(lines[6], QStringLiteral("         Caracteres: 32         "));
    }
    // Without a code page the page is the one of old.
    ThermalPrinter p = printer("ascii", 48);
    const QByteArray job = next_job([&] { return p.print_test(); });
    EXPECT_EQ(job, p._build_test_page().toUtf8());
    EXPECT_FALSE(job.contains("Acentua"));
    EXPECT_EQ(job.count('\n'), 21);
}
