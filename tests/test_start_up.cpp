// The start of a run in rough conditions: a settings file that cannot be
// read is set aside and said over the sign-in dialog, and a sign-in whose
// answer trickles in ends its busy state with the connection error.
#include "api/http_session.h"
#include "support/loopback_server.h"
#include "support/settle.h"
#include "ui/app_shell.h"
#include "ui/common/styles.h"
#include "ui/dialogs/login_dialog.h"
#include "utils/constants.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

using loopback::g_server;

// Guards g_warnings because Qt runs a message handler on whichever thread logs, so a worker may
// append while the test thread reads the list.
std::mutex g_log_mutex;
QStringList g_warnings;

// Stands in as Qt's message handler while a StartUp test runs. Messages of other types are
// dropped, since nothing is passed on to the previous handler.
void capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtWarningMsg) return;
    std::lock_guard lock(g_log_mutex);
    g_warnings << message;
}

// Hands back a copy made under the lock, so a caller can loop over it while another thread goes on
// logging.
QStringList warnings() {
    std::lock_guard lock(g_log_mutex);
    return g_warnings;
}

// Asks the store itself where its file is, so the tests write, move and delete the very file the
// program opens.
QString settings_path() { return constants::open_settings()->fileName(); }

// The folder is made first because QFile creates a file but not its parent folders. A failed
// ASSERT_TRUE leaves only this helper: the failure is recorded and the calling test carries on.
// The file is closed, and so flushed, when the function returns.
void write_settings_file(const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(settings_path()).path());
    QFile file(settings_path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// bounded(256) excludes its upper end, so each byte is 0 to 255. The global generator is not
// seeded here, so the content differs from run to run.
QByteArray random_bytes(int count) {
    QByteArray bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Every file set aside next to the settings file so far.
QStringList set_aside_files() {
    // The trailing wildcard takes in whatever follows the fixed part of the name, timestamp
    // included. entryList gives bare names without the folder, which is why callers put the path
    // in front again.
    const QFileInfo info(settings_path());
    return QDir(info.path()).entryList({info.fileName() + QStringLiteral(".ilegivel-*")}, QDir::Files);
}

// Gives each test a store with no settings file, no files set aside and an empty list of warnings,
// then removes what the test left and puts the former message handler back.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        _previous = qInstallMessageHandler(capture);
        {
            // The list is a global that outlives a test, so what an earlier one logged has to go
            // before this one looks for its own warning.
            std::lock_guard lock(g_log_mutex);
            g_warnings.clear();
        }
        forget_settings();
    }
    void TearDown() override {
        forget_settings();
        qInstallMessageHandler(_previous);
    }
    // Serves SetUp and TearDown, and also the table test, which calls it between cases so that one
    // case's moved file is not counted in the next.
    static void forget_settings() {
        QFile::remove(settings_path());
        const QString folder = QFileInfo(settings_path()).path();
        for (const QString& name : set_aside_files()) QFile::remove(folder + QLatin1Char('/') + name);
    }

private:
    QtMessageHandler _previous = nullptr;
};

// A fixed moment handed to the function under test, so the suffix it builds can be written out in
// full: 5 March 2026, 21:07:03 gives 20260305-210703.
const QDateTime kAt(QDate(2026, 3, 5), QTime(21, 7, 3));

// ------------------------------------------------------------ the settings file

TEST_F(StartUp, AnUnreadableSettingsFileIsSetAsideAndASoundOneIsLeftAlone) {
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes; // nothing: no file at all
        bool set_aside;
    };
    // The table draws the line at content. A missing or blank file is left alone, and so is one
    // with at least one key the program reads, even among foreign ones. Bytes or text with no such
    // key are set aside, including well-formed INI such as [janela] largura=3.
    const Case cases[] = {
        {"no file (a first run)", std::nullopt, false},
        {"an empty file (what clearing the store leaves)", QByteArray(), false},
        {"blank lines only", QByteArray("\n  \n\t\r\n"), false},
        {"the program's own settings", QByteArray("[auto_accept]\nenabled=true\n\n[printer]\nname=cozinha\n"), false},
        {"one of the program's keys among others", QByteArray("[alerts]\nrepeat=true\n[janela]\nx=3\n"), false},
        {"3 KB of random bytes", random_bytes(3072), true},
        {"text that is not settings", QByteArray("isto não é um arquivo de configurações\n"), true},
        {"a section and no key", QByteArray("[General]\n"), true},
        {"keys the program never reads", QByteArray("[janela]\nlargura=3\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget_settings();
        // std::nullopt writes nothing, while an empty QByteArray creates a file of zero length;
        // the existence check below tells the two apart.
        if (c.bytes) write_settings_file(*c.bytes);
        const auto moved = constants::set_aside_unreadable_settings(kAt);
        ASSERT_EQ(moved.has_value(), c.set_aside);
        if (!c.set_aside) {
            EXPECT_EQ(QFile::exists(settings_path()), c.bytes.has_value());
            EXPECT_TRUE(set_aside_files().isEmpty());
            continue;
        }
        EXPECT_EQ(moved->file, settings_path());
        EXPECT_EQ(moved->moved_to, settings_path() + QStringLiteral(".ilegivel-20260305-210703"));
        EXPECT_FALSE(QFile::exists(settings_path()));
        QFile kept(moved->moved_to);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Compares the content byte for byte: the user's file must be kept as it was, not
        // rewritten on its way to the new name.
        EXPECT_EQ(kept.readAll(), *c.bytes);
        // Both paths in one warning.
        bool said = false;
        for (const QString& line : warnings())
            said = said || (line.contains(moved->file) && line.contains(moved->moved_to));
        EXPECT_TRUE(said) << warnings().join(QLatin1Char('\n')).toStdString();
        // The store then reads the defaults.
        EXPECT_FALSE(constants::open_settings()->value(constants::KEY_AUTO_ACCEPT, false).toBool());
    }
}

// Both calls get the same kAt and would build the same timestamped name, so the second must find
// another one. Two files in the folder afterwards show that the first survived.
TEST_F(StartUp, ASecondUnreadableFileInTheSameSecondDoesNotReplaceTheFirst) {
    write_settings_file(random_bytes(512));
    const auto first = constants::set_aside_unreadable_settings(kAt);
    write_settings_file(random_bytes(512));
    const auto second = constants::set_aside_unreadable_settings(kAt);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->moved_to, second->moved_to);
    EXPECT_EQ(set_aside_files().size(), 2);
}

TEST_F(StartUp, AFileThatCannotBeOpenedIsSetAsideToo) {
    // Permission bits do not stop root, so the file would open and the case could not arise.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write_settings_file("[auto_accept]\nenabled=true\n");
    // The content is sound and holds a known key; only the missing read permission can make this
    // file unreadable.
    QFile::setPermissions(settings_path(), QFileDevice::WriteOwner);
    const auto moved = constants::set_aside_unreadable_settings(kAt);
    ASSERT_TRUE(moved.has_value());
    QFile::setPermissions(moved->moved_to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The colour of the label's text: of its pixels, the one farthest from the
// background's, which is the corner pixel.
double text_contrast(QLabel* label) {
    // Grabbing renders the label as it appears, so the style sheet and palette in force are
    // measured and not the colours the code asked for. Smoothed edge pixels fall between text and
    // ground, which is why the maximum is taken.
    const QImage image = label->grab().toImage();
    const QColor ground = image.pixelColor(0, 0);
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, styles::contrast_ratio(image.pixelColor(x, y), ground));
    return best;
}

TEST_F(StartUp, TheSignInDialogOpensWithTheNoticeOverItAndTheDefaults) {
    write_settings_file(random_bytes(3072));
    AppShell shell;
    shell.start();
    LoginDialog* dialog = shell.login_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QMessageBox* box = shell.settings_notice();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));

    ASSERT_EQ(set_aside_files().size(), 1);
    // start() uses the real time, so the name cannot be predicted as with kAt; it is read from the
    // folder, where exactly one such file was just confirmed.
    const QString moved = QFileInfo(settings_path()).path() + QLatin1Char('/') + set_aside_files().first();
    EXPECT_EQ(box->text(), QStringLiteral("As configurações não puderam ser lidas e foram guardadas em %1. "
                                          "O programa começa com o padrão.")
                               .arg(moved));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Aviso"));
    // Over the sign-in dialog: its child, modal to it, the box's window on top.
    EXPECT_EQ(box->parentWidget(), dialog);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->isVisible());
    // Legible: the text stands out from the box's own background.
    QLabel* text = nullptr;
    // QMessageBox offers no accessor for its text label and may hold others, such as the icon's,
    // so the label is found by its text.
    for (auto* label : box->findChildren<QLabel*>())
        if (label->text() == box->text()) text = label;
    ASSERT_NE(text, nullptr);
    // 4.5 to 1 is the WCAG AA minimum for text of normal size.
    EXPECT_GE(text_contrast(text), 4.5);
    if (qEnvironmentVariableIsSet("KORVANA_SCREENSHOT_DIR")) {
        const QString dir = qEnvironmentVariable("KORVANA_SCREENSHOT_DIR");
        box->grab().save(dir + QStringLiteral("/settings-notice.png"));
        dialog->grab().save(dir + QStringLiteral("/settings-notice-dialog.png"));
    }

    // Read, it closes; the dialog is ready for a sign-in with the defaults.
    box->button(QMessageBox::Ok)->click();
    // Lets the events queued by the click run before the notice is expected to be gone.
    QApplication::processEvents();
    EXPECT_EQ(shell.settings_notice(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->login_button->isEnabled());
    EXPECT_FALSE(constants::open_settings()->value(constants::KEY_AUTO_ACCEPT, false).toBool());
}

// The counterpart of the test above: reading enabled as true, where the fallback is false, proves
// the file stayed in place and was used.
TEST_F(StartUp, SoundSettingsOpenNoNotice) {
    write_settings_file("[auto_accept]\nenabled=true\n");
    AppShell shell;
    shell.start();
    EXPECT_EQ(shell.settings_notice(), nullptr);
    EXPECT_TRUE(set_aside_files().isEmpty());
    EXPECT_TRUE(constants::open_settings()->value(constants::KEY_AUTO_ACCEPT, false).toBool());
}

// ------------------------------------------------------------ a trickling sign-in

TEST_F(StartUp, ASignInWhoseAnswerTricklesEndsItsBusyStateWithTheConnectionError) {
    // 15 s become 300 ms; the retry waits stay the real 0, 2 and 4 s.
    HttpSession::scale_deadlines_for_tests(0.02);
    g_server->reset();
    g_server->on("GET", "/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<form><input type=\"hidden\" name=\"csrf_token\" value=\"" + std::string(64, 'a') +
                            "\"></form>",
                        "text/html");
    });
    // The form's answer: its headers, then a byte a second.
    g_server->on("POST", "/login-submit", [](const httplib::Request&, httplib::Response& res) {
        // Taken once per request and captured by value, so each try has its own 30 s limit. That
        // limit ends the answer even if the client never hangs up.
        const auto started = std::chrono::steady_clock::now();
        res.set_chunked_content_provider("application/octet-stream", [started](size_t, httplib::DataSink& sink) {
            if (std::chrono::steady_clock::now() - started > 30s) {
                sink.done();
                return true;
            }
            // A failed write means the client has gone; returning false stops the provider, which
            // frees the server's thread.
            if (!sink.write(" ", 1)) return false;
            // The first byte leaves at once and the next a second later, well past the 300 ms
            // deadline: the answer has begun but cannot be complete in time.
            std::this_thread::sleep_for(1s);
            return true;
        });
    });

    LoginDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.email_input->setText(QStringLiteral("loja@exemplo.com"));
    dialog.password_input->setText(QStringLiteral("segredo"));
    dialog.login_button->click();
    // Checked before the event loop runs again, so the busy state must be set within the click
    // itself.
    EXPECT_FALSE(dialog.login_button->isEnabled());
    EXPECT_EQ(dialog.login_button->text(), QStringLiteral("Entrando..."));

    // Four tries of 0.3 s and waits of 0, 2 and 4 s make about 7.2 s. The deadlines are restored
    // only after this, so that no try of this sign-in runs with the full 15 s.
    settle(dialog);
    HttpSession::scale_deadlines_for_tests(1.0);
    EXPECT_TRUE(dialog.login_button->isEnabled());
    EXPECT_EQ(dialog.login_button->text(), QStringLiteral("Entrar"));
    EXPECT_FALSE(dialog.status_label->isHidden());
    EXPECT_EQ(dialog.status_label->text(), QStringLiteral("Erro de conexão: O servidor não respondeu a tempo"));
    EXPECT_EQ(dialog.status_label->styleSheet(), QStringLiteral("color: #ef4444; font-size: 12px; padding: 4px;"));
    // Each try ended at the deadline; the policy then tried again.
    EXPECT_EQ(g_server->seen("POST", "/login-submit").size(), 4u);
}

} // namespace
