// The desktop's Win32 code (src/ui/desktop/win32_desktop.cpp) under wine:
// the Run value written, read and removed as the registry holds it, the
// taskbar flash reached, the running program's mutex seen by another
// process, and a second start's knock at the first's hidden window.

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include "support/wine_prefix.h"

#ifdef KORVANA_DESKTOP_PROBE
namespace {

// The suite shares one wine prefix and one Xvfb display, held in static members from
// SetUpTestSuite to TearDownTestSuite. The Win32 calls are made by the probe program, run as a
// separate process in that prefix; the tests compare its output and exit code. A prefix that fails
// to start leaves its reason in skip_reason, and SetUp then skips the test.
class WineDesktopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A display of its own: a window to flash needs one.
        const QString xvfb_program = QStandardPaths::findExecutable("Xvfb");
        // The first number comes from the process id, so two runs at once tend to try different
        // displays: pid 1234 starts at 174, then 181, 188 and on below 400. With no Xvfb found the
        // loop does not run and display stays empty.
        for (int n = 140 + int(QCoreApplication::applicationPid() % 200);
             xvfb_program.size() && n < 400; n += 7) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            xvfb = new QProcess;
            xvfb->start(xvfb_program, {QStringLiteral(":%1").arg(n), "-screen", "0", "800x600x24",
                                       "-nolisten", "tcp"});
            // The socket file is the sign that the server is up. It is given 100 waits of 50 ms,
            // five seconds; without it this Xvfb is killed and the next number tried.
            for (int i = 0;
                 i < 100 && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); ++i)
                QThread::msleep(50);
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                display = QStringLiteral(":%1").arg(n);
                break;
            }
            xvfb->kill();
            xvfb->waitForFinished(5000);
            delete xvfb;
            xvfb = nullptr;
        }
        prefix = new WinePrefix;
        if (!display.isEmpty())
            prefix->set("DISPLAY", display);
        if (!prefix->start("desktop"))
            skip_reason = prefix->reason();
    }
    static void TearDownTestSuite() {
        delete prefix;
        prefix = nullptr;
        if (xvfb) {
            xvfb->terminate();
            xvfb->waitForFinished(5000);
            delete xvfb;
            xvfb = nullptr;
        }
    }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no test touches a prefix that did
        // not start.
        if (!skip_reason.isEmpty())
            GTEST_SKIP() << skip_reason.toStdString();
    }

    static QProcessEnvironment environment() { return prefix->environment(); }
    static int wine_run(const QStringList& args, QString* out, int timeout_ms = 120000) {
        return prefix->run(args, out, timeout_ms);
    }
    static QString probe(const QStringList& args, int* rc = nullptr) {
        QString out;
        const int code = wine_run(QStringList{KORVANA_DESKTOP_PROBE} + args, &out);
        if (rc)
            *rc = code;
        return out.trimmed();
    }
    // What `reg query` says of the Run value (empty when it is not there).
    static QString reg_run_value() {
        QString out;
        // Asking wine's own reg tool checks the stored value without going through the probe. A
        // non-zero exit gives an empty string.
        if (wine_run({"reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                      "/v", "KorvanaRuvara"},
                     &out) != 0)
            return {};
        // The line holds name, type and data. Taking all that follows the first REG_SZ keeps a
        // path with spaces whole, quotes included.
        for (const QString& line : out.split('\n'))
            if (line.contains("KorvanaRuvara") && line.contains("REG_SZ"))
                return line.section("REG_SZ", 1).trimmed();
        return {};
    }

    static inline QString skip_reason, display;
    static inline WinePrefix* prefix = nullptr;
    static inline QProcess* xvfb = nullptr;
};

} // namespace

TEST_F(WineDesktopTest, TheRunValueIsWrittenReadAndRemoved) {
    const QString command = QStringLiteral(
        "\"C:\\Users\\ana\\AppData\\Local\\Programs\\Korvana Ruvara\\korvana-ruvara.exe\"");
    EXPECT_EQ(probe({"run-get"}), QStringLiteral("-"));
    int rc = 0;
    EXPECT_EQ(probe({"run-set", command}, &rc), QStringLiteral("OK"));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(reg_run_value(), command);
    EXPECT_EQ(probe({"run-get"}), command);
    EXPECT_EQ(probe({"run-clear"}, &rc), QStringLiteral("OK"));
    EXPECT_EQ(reg_run_value(), QString());
    EXPECT_EQ(probe({"run-get"}), QStringLiteral("-"));
    // Clearing what is not there is no failure.
    EXPECT_EQ(probe({"run-clear"}, &rc), QStringLiteral("OK"));
    EXPECT_EQ(rc, 0);
}

TEST_F(WineDesktopTest, TheTaskbarFlashIsReached) {
    // Only this test needs a display, so the skip is here and the others still run without Xvfb.
    if (display.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    int rc = 0;
    EXPECT_EQ(probe({"flash"}, &rc), QStringLiteral("FlashWindowEx OK"));
    EXPECT_EQ(rc, 0);
}

TEST_F(WineDesktopTest, AnotherProcessSeesTheRunningMutexAndASecondStartKnocks) {
    const QString name = QStringLiteral("Local\\KorvanaRuvara");
    EXPECT_EQ(probe({"exists", name}), QStringLiteral("no"));
    QProcess holder;
    holder.setProcessEnvironment(environment());
    holder.start(prefix->wine(), {KORVANA_DESKTOP_PROBE, "mutex", name});
    // The probe's first output marks the mutex as taken; asking for it earlier would race with the
    // holder's start.
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    EXPECT_EQ(QString::fromUtf8(holder.readAll()).trimmed(), QStringLiteral("held"));
    EXPECT_EQ(probe({"exists", name}), QStringLiteral("yes"));
    // The holder ends by itself. Windows drops a named mutex when its last handle closes, so the
    // name must then be unknown again.
    holder.waitForFinished(30000);
    EXPECT_EQ(probe({"exists", name}), QStringLiteral("no"));

    const QString key = QStringLiteral("korvana-ruvara-test");
    int rc = 0;
    probe({"knock", key}, &rc);
    EXPECT_EQ(rc, 2); // nobody there
    QProcess first;
    first.setProcessEnvironment(environment());
    first.start(prefix->wine(), {KORVANA_DESKTOP_PROBE, "listen", key});
    ASSERT_TRUE(first.waitForReadyRead(60000));
    // Reading one line leaves whatever follows for the readAll below, which expects "knocked"
    // alone.
    EXPECT_EQ(QString::fromUtf8(first.readLine()).trimmed(), QStringLiteral("listening"));
    probe({"knock", key}, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(first.readAll()).trimmed(), QStringLiteral("knocked"));
    EXPECT_EQ(first.exitCode(), 0);
}
#endif
