// The desktop's Win32 code (src/ui/desktop/win32_desktop.cpp) under wine:
// the Run value written, read and removed as the registry holds it, the
// taskbar flash reached, the running program's mutex seen by another
// process, and a second start's knock at the first's hidden window.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#ifdef KORVANA_DESKTOP_PROBE
namespace {

QString find_wine_tool(const QStringList& candidates) {
    for (const QString& c : candidates) {
        const QString path = c.startsWith('/') ? (QFileInfo(c).isExecutable() ? c : QString())
                                               : QStandardPaths::findExecutable(c);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

class WineDesktopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        wine = find_wine_tool({"/usr/lib/wine/wine64", "wine64", "wine"});
        wineserver = find_wine_tool(
            {"/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", "wineserver"});
        if (wine.isEmpty() || wineserver.isEmpty()) {
            skip_reason = "wine is not installed (scripts/setup installs wine64)";
            return;
        }
        // A display of its own: a window to flash needs one.
        const QString xvfb_program = QStandardPaths::findExecutable("Xvfb");
        for (int n = 140 + int(QCoreApplication::applicationPid() % 200);
             xvfb_program.size() && n < 400; n += 7) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            xvfb = new QProcess;
            xvfb->start(xvfb_program, {QStringLiteral(":%1").arg(n), "-screen", "0", "800x600x24",
                                       "-nolisten", "tcp"});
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
        const QString base = QStringLiteral(KORVANA_BINARY_DIR "/wine-run");
        QDir().mkpath(base);
        prefix = new QTemporaryDir(base + "/desktop-XXXXXX");
        QString out;
        const int rc = wine_run({"wineboot", "-i"}, &out, 180000);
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
        if (xvfb) {
            xvfb->terminate();
            xvfb->waitForFinished(5000);
            delete xvfb;
            xvfb = nullptr;
        }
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
        env.remove("DISPLAY");
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        return env;
    }
    static int wine_run(const QStringList& args, QString* out, int timeout_ms = 120000) {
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
        if (wine_run({"reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                      "/v", "KorvanaRuvara"},
                     &out) != 0)
            return {};
        for (const QString& line : out.split('\n'))
            if (line.contains("KorvanaRuvara") && line.contains("REG_SZ"))
                return line.section("REG_SZ", 1).trimmed();
        return {};
    }

    static inline QString wine, wineserver, skip_reason, display;
    static inline QTemporaryDir* prefix = nullptr;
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
    holder.start(wine, {KORVANA_DESKTOP_PROBE, "mutex", name});
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    EXPECT_EQ(QString::fromUtf8(holder.readAll()).trimmed(), QStringLiteral("held"));
    EXPECT_EQ(probe({"exists", name}), QStringLiteral("yes"));
    holder.waitForFinished(30000);
    EXPECT_EQ(probe({"exists", name}), QStringLiteral("no"));

    const QString key = QStringLiteral("korvana-ruvara-test");
    int rc = 0;
    probe({"knock", key}, &rc);
    EXPECT_EQ(rc, 2); // nobody there
    QProcess first;
    first.setProcessEnvironment(environment());
    first.start(wine, {KORVANA_DESKTOP_PROBE, "listen", key});
    ASSERT_TRUE(first.waitForReadyRead(60000));
    EXPECT_EQ(QString::fromUtf8(first.readLine()).trimmed(), QStringLiteral("listening"));
    probe({"knock", key}, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(first.readAll()).trimmed(), QStringLiteral("knocked"));
    EXPECT_EQ(first.exitCode(), 0);
}
#endif
