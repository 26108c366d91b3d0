// The log file: its rotation on real files, and the message handler that
// copies what the console shows into it.
#include <gtest/gtest.h>

#include "api/client.h"
#include "support/loopback_server.h"
#include "utils/log_file.h"
#include "utils/logging.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>

namespace {

loopback::LoopbackServer* g_server = nullptr;

// A path that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike to the checks.
QString read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every kept file, oldest first, joined: what a reader of the logs has.
QString kept_text(const RotatingLogFile& log) {
    QString out;
    // files() lists the file being written first and the older ones after it, so the list is
    // reversed before the texts are joined.
    QStringList files = log.files();
    std::reverse(files.begin(), files.end());
    for (const QString& f : files)
        out += read_all(f);
    return out;
}

TEST(RotatingLogFile, KeepsTheNewestLinesWithinItsFilesAndItsLimit) {
    struct Case {
        const char* what;
        qint64 max_bytes;
        int keep;
        int lines;
        int line_length; // without the line feed
        int files_expected;
    };
    const Case cases[] = {
        {"fits in one file", 1000, 5, 10, 9, 1},
        {"fills exactly one file, then starts the next", 100, 5, 11, 9, 2},
        {"rotates past the kept count", 100, 5, 200, 19, 5},
        {"a single file kept", 100, 1, 30, 9, 1},
        {"lines longer than the limit get a file each", 10, 3, 4, 50, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        RotatingLogFile log(dir.filePath("logs"), c.max_bytes, c.keep);
        QStringList written;
        for (int i = 0; i < c.lines; ++i) {
            // The index padded with x to a fixed width makes each line unique and of known size: 7
            // at length 9 becomes xxxxxxxx7.
            const QString line = QString::number(i).rightJustified(c.line_length, QLatin1Char('x'));
            ASSERT_TRUE(log.append(line));
            written << line;
        }
        const QStringList files = log.files();
        EXPECT_EQ(files.size(), c.files_expected);
        EXPECT_EQ(files.value(0), log.path());
        for (const QString& f : files) {
            const qint64 size = QFileInfo(f).size();
            // The second condition lets through a file that holds a single line longer than the
            // limit, such as 51 bytes against a limit of 10.
            EXPECT_TRUE(size <= c.max_bytes || size == c.line_length + 1) << f.toStdString();
        }
        // Whole lines only, newest last, nothing missing between the kept files.
        const QStringList kept = kept_text(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Without this an empty log would pass the comparison below, since the last zero lines
        // written equal an empty list.
        ASSERT_FALSE(kept.isEmpty());
        // The kept lines must equal the same number of lines from the end of what was written, so
        // a gap, a swap or a cut line fails.
        EXPECT_EQ(kept, written.mid(written.size() - kept.size()));
        EXPECT_FALSE(QFileInfo::exists(log.path() + "." + QString::number(c.keep)));
    }
}

TEST(RotatingLogFile, ANewRunAppendsAndRotatesByTheSizeAlreadyThere) {
    QTemporaryDir dir;
    {
        // 39 characters and a line feed leave 40 of the 50 bytes used. The inner scope destroys
        // this object before the second one opens the same folder.
        RotatingLogFile first(dir.path(), 50, 5);
        ASSERT_TRUE(first.append(QString(39, QLatin1Char('a'))));
    }
    RotatingLogFile second(dir.path(), 50, 5);
    ASSERT_TRUE(second.append(QStringLiteral("b")));
    EXPECT_EQ(read_all(second.path()), QString(39, QLatin1Char('a')) + "\nb\n");
    // The file holds 42 bytes by now. These 21 more would make 63, over the limit of 50, so the
    // line has to start a new file.
    ASSERT_TRUE(second.append(QString(20, QLatin1Char('c'))));
    EXPECT_EQ(second.files().size(), 2);
    EXPECT_EQ(read_all(second.path()), QString(20, QLatin1Char('c')) + "\n");
}

TEST(RotatingLogFile, AFolderThatCannotBeMadeFailsWithoutThrowing) {
    QTemporaryDir dir;
    // A plain file stands where a parent folder is needed, so no folder can be created below it.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RotatingLogFile log(dir.filePath("file/logs"));
    EXPECT_FALSE(log.append(QStringLiteral("x")));
}

TEST(LogFile, LivesInThePerUserApplicationDataFolder) {
    // XDG_DATA_HOME is set by main() below.
    EXPECT_EQ(log_file::default_folder(),
              qEnvironmentVariable("XDG_DATA_HOME") + "/Korvana/Korvana Ruvara/logs");
}

// The handler is installed once for the process; these tests share its file.
QStringList g_console;
// The real type is ignored and each message is formatted as a warning, so the captured text does
// not vary with severity.
void console_stand_in(QtMsgType, const QMessageLogContext& context, const QString& message) {
    g_console << qFormatLogMessage(QtWarningMsg, context, message);
}

class LogHandlerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        logging::install_log_format();
        qInstallMessageHandler(console_stand_in);
        dir = new QTemporaryDir;
        path = logging::install_log_file(dir->filePath("logs"));
    }
    static void TearDownTestSuite() { delete dir; }
    // The captured console is emptied for each test but the log file is not, so checks on the file
    // look at its last lines.
    void SetUp() override { g_console.clear(); }

    static QStringList file_lines() { return read_all(path).split('\n', Qt::SkipEmptyParts); }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString path;
};

TEST_F(LogHandlerTest, WarningsAndErrorsReachTheFileAndStillTheConsole) {
    qCWarning(lcMain).noquote() << "Aviso de teste";
    qCCritical(lcPrinter).noquote() << "Erro de teste: impressora fora do ar";
    qCDebug(lcMain).noquote() << "depuração desligada";
    qCInfo(lcPrinter).noquote() << "informação desligada";

    EXPECT_EQ(g_console, (QStringList{"Aviso de teste", "Erro de teste: impressora fora do ar"}));
    const QStringList lines = file_lines();
    ASSERT_GE(lines.size(), 2);
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));
    EXPECT_TRUE(stamp.match(lines.at(lines.size() - 2)).hasMatch()) << lines.at(lines.size() - 2).toStdString();
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith("[aviso] Aviso de teste"));
    EXPECT_TRUE(lines.last().endsWith("[erro] Erro de teste: impressora fora do ar"));
    // Both the debug and the info text contain this word, so one search shows that neither was
    // written.
    EXPECT_FALSE(read_all(path).contains("desligada"));
}

TEST_F(LogHandlerTest, TheFileGetsTheSignInTextsMaskedAsTheConsoleDoes) {
    // A sign-in page that echoes the e-mail and carries no token: its start is
    // logged (debug, turned on here) with the credentials masked.
    const std::string email = "ana.souza@loja.com.br";
    g_server->on("GET", "/login", [email](auto&, httplib::Response& res) {
        res.set_content("<p>Olá " + email + "</p>", "text/html");
    });
    // Debug output of this category is switched on just around the sign-in, and the rules are
    // replaced again right after it.
    QLoggingCategory::setFilterRules(QStringLiteral("korvana.api.client.debug=true"));
    ApiClient client;
    client.login(QString::fromStdString(email), QStringLiteral("S3nh@Forte!"));
    QLoggingCategory::setFilterRules(QString());

    const QString text = read_all(path);
    EXPECT_TRUE(text.contains("Olá ***")) << text.toStdString();
    EXPECT_FALSE(text.contains(QString::fromStdString(email)));
    EXPECT_FALSE(text.contains("S3nh@Forte!"));
    EXPECT_TRUE(g_console.join('\n').contains("Olá ***"));
}

} // namespace

// The server and the temporary data folder live here, so they outlast the tests that use them
// through g_server and the environment.
int main(int argc, char** argv) {
    loopback::LoopbackServer server;
    g_server = &server;
    qputenv("KORVANA_BASE_URL", server.base().c_str());
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv);
    // The organisation and application names form the last part of the path that the default
    // folder test expects.
    QApplication::setApplicationName(QStringLiteral("Korvana Ruvara"));
    QApplication::setOrganizationName(QStringLiteral("Korvana"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
