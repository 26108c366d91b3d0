/*
 * Drives the sign-in dialog, and the shell that opens it, against an HTTP server run inside the
 * test process. SignInService serves the pages and records what each request carried; main()
 * starts it and publishes its address before the application reads the base URL. The fixture
 * resets the service and builds a new dialog per test, which then fills the fields, triggers an
 * attempt, calls settle() and checks the labels and the recorded requests. The look is checked
 * through resolved fonts and colours, and by comparing pixels with SheetDialog, a plain dialog
 * styled by one sheet. The shell tests follow the signed-in client into the main window.
 */
#include "api/api_runner.h"
#include "api/client.h"
#include "ui/app_shell.h"
#include "ui/dialogs/login_dialog.h"
#include "support/settle.h"
#include "ui/main_window.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_keyboard.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"
#include "utils/constants.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

// Readable QString values in assertion messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The sign-in page hands this out in its hidden field, and a form that does not bring it back
// counts as a bad sign-in.
const std::string TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const QString GOOD_EMAIL = QStringLiteral("loja@exemplo.com");
const QString GOOD_PASSWORD = QStringLiteral("segredo123");

// Counts paints of the sign-in button in its busy look; the server reads the
// count when the form arrives, which proves the look was on screen before the
// blocking call.
std::atomic<int> g_busy_paints{0};

// The order service's sign-in flow, on loopback.
class SignInService {
public:
    // What one posted form carried, together with how many busy paints had happened by the time it
    // arrived.
    struct Submission {
        std::string email, password, csrf_token;
        int busy_paints_before = 0;
        std::string cookie;  // the Cookie header the form came with
    };

    // NoToken serves the sign-in page without its hidden field, SubmitFails answers the form with
    // a page where a redirect is expected, and UnknownCode redirects with an error code other than
    // the one for wrong credentials.
    enum class Mode { Normal, NoToken, SubmitFails, UnknownCode };

    // Registers the handlers, binds a free port and returns once the server is listening, so
    // base_url() can be used straight away.
    SignInService() {
        _server.Get("/login", [this](const httplib::Request& req, httplib::Response& res) {
            ++_login_pages;
            // The sign-in page opens a guest session once, as the service does.
            const std::string cookie = req.get_header_value("Cookie");
            {
                // Handlers run on the server's threads while the test reads the records from its
                // own, so both sides take the lock.
                std::lock_guard lock(_mutex);
                _page_cookies.push_back(cookie);
            }
            // The value is the number of the page request, so the first one after reset() gets
            // convidado=1. A client that sends the cookie back is given no new one, while one that
            // lost it would get convidado=2 on the second page.
            if (cookie.find("convidado=") == std::string::npos)
                res.set_header("Set-Cookie", "convidado=" + std::to_string(_login_pages.load()) + "; Path=/");
            const std::string field = _mode == Mode::NoToken
                                          ? std::string()
                                          : "<input type=\"hidden\" name=\"csrf_token\" value=\"" +
                                                TOKEN + "\">";
            res.set_content("<html><form action=\"/login-submit\" method=\"post\">" + field +
                                "</form></html>",
                            "text/html");
        });
        _server.Post("/login-submit", [this](const httplib::Request& req, httplib::Response& res) {
            // The paint count is read here, before any answer goes out, so paints that follow the
            // reply cannot be counted.
            Submission s{req.get_param_value("email"), req.get_param_value("password"),
                         req.get_param_value("csrf_token"), g_busy_paints.load(),
                         req.get_header_value("Cookie")};
            // Worked out before the record is moved into the list, because the strings in it can
            // no longer be relied on after the move.
            const bool good = s.email == GOOD_EMAIL.toStdString() &&
                              s.password == GOOD_PASSWORD.toStdString() && s.csrf_token == TOKEN;
            {
                std::lock_guard lock(_mutex);
                _submissions.push_back(std::move(s));
            }
            if (_mode == Mode::SubmitFails) { // a page instead of the redirect
                res.set_content("<html>?</html>", "text/html");
                return;
            }
            res.status = 302;
            // The outcome travels in the redirect target. UnknownCode is tested first, so it wins
            // even when the credentials are right.
            res.set_header("Location", _mode == Mode::UnknownCode ? "/login?error=fora_do_ar"
                                       : good                     ? "/tenant/dashboard"
                                                                  : "/login?error=invalid_credentials");
        });
        // Gives a client that follows the redirect of a good sign-in a page to land on.
        _server.Get("/tenant/dashboard", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>painel</html>", "text/html");
        });
        // The port is chosen on this thread before the listener starts, so _port is already set
        // when the constructor goes on.
        _port = _server.bind_to_any_port("127.0.0.1");
        // listen_after_bind() blocks until the server is stopped and therefore needs a thread of
        // its own.
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    // stop() makes the listening call return, and only then can join() finish. Destroying the
    // thread object while it is still joinable would end the process.
    ~SignInService() {
        _server.stop();
        _thread.join();
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    int login_pages() const { return _login_pages.load(); }
    // Returns a copy made under the lock, so a test can go through it while the server keeps
    // recording.
    std::vector<Submission> submissions() const {
        std::lock_guard lock(_mutex);
        return _submissions;
    }
    // The Cookie header of each sign-in page request.
    std::vector<std::string> page_cookies() const {
        std::lock_guard lock(_mutex);
        return _page_cookies;
    }
    void set_mode(Mode mode) { _mode = mode; }
    // Also sets the page counter back to zero, which makes the next guest cookie convidado=1
    // again. Tests that check cookie values or request counts rely on this.
    void reset() {
        std::lock_guard lock(_mutex);
        _mode = Mode::Normal;
        _submissions.clear();
        _page_cookies.clear();
        _login_pages = 0;
    }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    std::atomic<int> _login_pages{0};
    std::atomic<Mode> _mode{Mode::Normal};
    // Mutable so that the const getters can lock it too.
    mutable std::mutex _mutex;
    std::vector<Submission> _submissions;
    std::vector<std::string> _page_cookies;
};

SignInService* g_service = nullptr;

// It reads the button and the status label only, and only as what they
// still are: the dialog, and each widget, may be half taken apart (no longer
// a LoginDialog, a QPushButton or a QLabel) while events still arrive.
class BusyPaintCounter : public QObject {
public:
    // The dialog becomes the parent and deletes this object. The filter sits on the button alone;
    // the status label is only looked at when the button is painted.
    explicit BusyPaintCounter(LoginDialog* dialog) : QObject(dialog), _status(dialog->status_label) {
        dialog->login_button->installEventFilter(this);
    }
    // Returns false on each path, so the button still receives the events and paints itself as
    // usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        const auto* button = qobject_cast<QPushButton*>(watched);
        // A paint counts as busy when the button is disabled, reads "Entrando..." and no status
        // message is left over from an earlier attempt.
        if (button && _status && !button->isEnabled() && button->text() == QStringLiteral("Entrando...") &&
            _status->isHidden())
            ++g_busy_paints;
        return false;
    }

private:
    // A QPointer turns null when the label is destroyed, so a late paint of the button finds no
    // dangling pointer.
    QPointer<QWidget> _status;
};

// The state an attempt must leave behind when it fails or is refused: a button that can be pressed
// again, with its normal text.
void expect_waiting_for_input(LoginDialog& dialog) {
    EXPECT_TRUE(dialog.login_button->isEnabled());
    EXPECT_EQ(dialog.login_button->text(), QStringLiteral("Entrar"));
}

void expect_error_shown(LoginDialog& dialog, const QString& message) {
    // isHidden() asks about the label itself, so the answer does not depend on whether the dialog
    // around it is on screen.
    EXPECT_FALSE(dialog.status_label->isHidden());
    EXPECT_EQ(dialog.status_label->text(), message);
    EXPECT_EQ(dialog.status_label->styleSheet(),
              QStringLiteral("color: #ef4444; font-size: 12px; padding: 4px;"));
}

class LoginDialogTest : public ::testing::Test {
protected:
    // The stored e-mail is removed before the dialog is built, and the window is waited for
    // because busy paints can only be counted once it is exposed.
    void SetUp() override {
        g_service->reset();
        g_busy_paints = 0;
        // A first start: no e-mail remembered from an earlier test's sign-in.
        constants::open_settings()->remove(constants::KEY_LOGIN_EMAIL);
        dialog = std::make_unique<LoginDialog>();
        // No pointer is kept, since the counter belongs to the dialog and goes with it in
        // TearDown().
        new BusyPaintCounter(dialog.get());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void TearDown() override { dialog.reset(); }

    // Sets the texts directly, without key events, so focus stays where it was and no Return is
    // sent.
    void type(const QString& email, const QString& password) {
        dialog->email_input->setText(email);
        dialog->password_input->setText(password);
    }

    std::unique_ptr<LoginDialog> dialog;
};

} // namespace

TEST_F(LoginDialogTest, OpensReadyForTheEmail) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Korvana — Reruzu ru Rizerar"));
    EXPECT_EQ(dialog->minimumSize(), QSize(420, 380));
    EXPECT_EQ(dialog->size(), QSize(420, 400));
    EXPECT_EQ(dialog->layout()->contentsMargins(), QMargins(36, 32, 36, 28));
    EXPECT_EQ(dialog->layout()->spacing(), 14);

    EXPECT_TRUE(dialog->login_button->isDefault());
    EXPECT_EQ(dialog->password_input->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->password_input->placeholderText(), QStringLiteral("Sua senha"));
    EXPECT_TRUE(dialog->email_input->placeholderText().contains(QLatin1Char('@')));
    EXPECT_TRUE(dialog->status_label->isHidden());
    expect_waiting_for_input(*dialog);

    dialog->activateWindow();
    // Makes the window active inside Qt itself, so that focus does not depend on the window system
    // granting it.
    QApplication::setActiveWindow(dialog.get());
    EXPECT_EQ(dialog->focusWidget(), dialog->email_input);
    // Tab has to lead from the e-mail to the password and from there to the button.
    QTest::keyClick(dialog->email_input, Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget(), dialog->password_input);
    QTest::keyClick(dialog->password_input, Qt::Key_Tab);
    settle(*dialog);
    EXPECT_EQ(dialog->focusWidget(), dialog->login_button);
}

// The look as Qt resolves it from the style sheets, whichever widget carries
// them: fonts, colours and the painted backgrounds.
TEST_F(LoginDialogTest, ShowsTheDarkLook) {
    struct LabelLook {
        QString text;
        int point_size, pixel_size; // -1 where the other one is set
        bool bold, uppercase, centred;
        QString colour;
    };
    // Listed from top to bottom, because the labels found in the dialog are sorted by their y
    // position and compared by index.
    const QList<LabelLook> labels = {
        {"Korvana", 22, -1, true, false, true, "#f1f5f9"},
        {"Reruzu ru Rizerar", -1, 13, false, false, true, "#64748b"},
        {"E-mail", -1, 11, true, true, false, "#94a3b8"},
        {"Senha", -1, 11, true, true, false, "#94a3b8"},
    };
    // The status label is left out: it is hidden at the start and has no entry in the table.
    QList<QLabel*> in_order;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label != dialog->status_label)
            in_order.append(label);
    std::sort(in_order.begin(), in_order.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    // Stops the test here on a different count, since the loop below uses one index for both
    // lists.
    ASSERT_EQ(in_order.size(), labels.size());
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const LabelLook& want = labels[i];
        QLabel* label = in_order[i];
        SCOPED_TRACE(want.text.toStdString());
        EXPECT_EQ(label->text(), want.text);
        EXPECT_EQ(label->font().pointSize(), want.point_size);
        EXPECT_EQ(label->font().pixelSize(), want.pixel_size);
        EXPECT_EQ(label->font().bold(), want.bold);
        EXPECT_EQ(label->font().capitalization() == QFont::AllUppercase, want.uppercase);
        EXPECT_EQ(bool(label->alignment() & Qt::AlignHCenter), want.centred);
        EXPECT_EQ(label->palette().color(QPalette::WindowText).name(), want.colour);
    }

    for (QLineEdit* field : {dialog->email_input, dialog->password_input}) {
        EXPECT_EQ(field->minimumHeight(), 44);
        EXPECT_EQ(field->font().pixelSize(), 14);
        EXPECT_EQ(field->palette().color(QPalette::Text).name(), QStringLiteral("#f1f5f9"));
    }
    EXPECT_EQ(dialog->login_button->minimumHeight(), 46);
    EXPECT_EQ(dialog->login_button->font().pixelSize(), 14);
    EXPECT_TRUE(dialog->login_button->font().bold());
    EXPECT_EQ(dialog->login_button->palette().color(QPalette::ButtonText).name(), QStringLiteral("#ffffff"));

    dialog->activateWindow();
    QApplication::setActiveWindow(dialog.get());
    // The status colour can only be read while a failure is shown, so one is put up without any
    // sign-in attempt.
    dialog->_show_status(QStringLiteral("Falha no login."), true);
    QApplication::processEvents();
    EXPECT_EQ(dialog->status_label->font().pixelSize(), 12);
    EXPECT_EQ(dialog->status_label->palette().color(QPalette::WindowText).name(), QStringLiteral("#ef4444"));

    // Painted backgrounds: the window, a field (the focused one, with the
    // indigo border) and the button, sampled away from any text.
    const QImage shot = dialog->grab().toImage();
    // The image covers the whole dialog, so a point inside a widget is first mapped to dialog
    // coordinates. The colour comes back as #rrggbb.
    auto colour_at = [&](QWidget* w, int dx, int dy) {
        return QColor(shot.pixel(w->mapTo(dialog.get(), QPoint(dx, dy)))).name();
    };
    EXPECT_EQ(QColor(shot.pixel(5, 5)).name(), QStringLiteral("#0f172a"));
    // Row 22 is the middle of a field 44 pixels high. Column 6 lies between the border and the
    // text, and column 0 is the border itself.
    EXPECT_EQ(colour_at(dialog->password_input, 6, 22), QStringLiteral("#1e293b"));
    EXPECT_EQ(colour_at(dialog->password_input, 0, 22), QStringLiteral("#334155"));
    // The same border point as on the password field, but this field has the focus and so shows
    // the other colour.
    EXPECT_EQ(colour_at(dialog->email_input, 0, 22), QStringLiteral("#6366f1"));
    EXPECT_EQ(colour_at(dialog->login_button, 8, 23), QStringLiteral("#6366f1"));
    // The button is grabbed alone this time, so the point is in its own coordinates and needs no
    // mapping.
    dialog->login_button->setEnabled(false);
    EXPECT_EQ(QColor(dialog->login_button->grab().toImage().pixel(8, 23)).name(), QStringLiteral("#374151"));

    // A field's context menu opens inside the dialog and is dark too.
    std::unique_ptr<QMenu> menu(dialog->email_input->createStandardContextMenu());
    // popup() returns at once, where exec() would block the test until the menu closed.
    menu->popup(dialog->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    const QImage menu_shot = menu->grab().toImage();
    EXPECT_EQ(QColor(menu_shot.pixel(menu_shot.width() - 3, menu_shot.height() / 2)).name(),
              QStringLiteral("#0f172a"));
}

// The dialog as one style sheet over the whole window builds it: the look the
// scoped styling must reproduce pixel for pixel.
struct SheetDialog {
    // Owns the window. The raw pointers below are children of it and stay valid as long as it
    // does.
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    QLineEdit* email = nullptr;
    QLineEdit* password = nullptr;
    QPushButton* button = nullptr;
    QLabel* status = nullptr;

    // `signing_in_again`: as the dialog opens to sign in again, with the
    // e-mail filled in and the password focused.
    explicit SheetDialog(bool signing_in_again = false) {
        dialog->setMinimumSize(420, 380);
        dialog->resize(420, 400);
        // A sheet set on the dialog reaches all its children. The rules starting with # pick
        // labels by object name, so the names given below must match them.
        dialog->setStyleSheet(QStringLiteral(
            "QDialog, QMenu { background-color: #0f172a; }"
            "#login-title { color: #f1f5f9; }"
            "#login-subtitle { color: #64748b; font-size: 13px; }"
            "#login-field-label { color: #94a3b8; font-size: 11px; font-weight: bold; text-transform: uppercase; }"
            "QLineEdit { background-color: #1e293b; border: 1px solid #334155; border-radius: 8px;"
            " padding: 10px 14px; font-size: 14px; color: #f1f5f9; }"
            "QLineEdit:focus { border: 1px solid #6366f1; }"
            "QPushButton { background-color: #6366f1; color: white; border: none; border-radius: 8px;"
            " font-size: 14px; font-weight: bold; }"
            "QPushButton:hover { background-color: #4f46e5; }"
            "QPushButton:pressed { background-color: #4338ca; }"
            "QPushButton:disabled { background-color: #374151; color: #6b7280; }"));
        auto* layout = new QVBoxLayout(dialog.get());
        layout->setSpacing(14);
        layout->setContentsMargins(36, 32, 36, 28);
        // Creates a label, names it for the sheet and appends it to the layout, so the order of
        // the calls is the order on screen.
        auto label = [&](const QString& text, const char* name) {
            auto* l = new QLabel(text, dialog.get());
            l->setObjectName(QLatin1String(name));
            layout->addWidget(l);
            return l;
        };
        QLabel* title = label(QStringLiteral("Korvana"), "login-title");
        // The sheet gives the title a colour but no font, so size and weight are set on the
        // widget.
        QFont font = title->font();
        font.setPointSize(22);
        font.setBold(true);
        title->setFont(font);
        title->setAlignment(Qt::AlignCenter);
        label(QStringLiteral("Reruzu ru Rizerar"), "login-subtitle")->setAlignment(Qt::AlignCenter);
        // Comes on top of the layout's own spacing of 14.
        layout->addSpacing(10);
        label(QStringLiteral("E-mail"), "login-field-label");
        email = new QLineEdit(dialog.get());
        email->setPlaceholderText(QStringLiteral("seu@email.com.br"));
        email->setMinimumHeight(44);
        layout->addWidget(email);
        label(QStringLiteral("Senha"), "login-field-label");
        password = new QLineEdit(dialog.get());
        password->setPlaceholderText(QStringLiteral("Sua senha"));
        password->setEchoMode(QLineEdit::Password);
        password->setMinimumHeight(44);
        layout->addWidget(password);
        layout->addSpacing(6);
        button = new QPushButton(QStringLiteral("Entrar"), dialog.get());
        button->setMinimumHeight(46);
        button->setDefault(true);
        layout->addWidget(button);
        status = new QLabel(dialog.get());
        status->setAlignment(Qt::AlignCenter);
        status->setWordWrap(true);
        // A hidden widget takes no room in the layout, so the rows above sit as if the label were
        // not there until an error is shown.
        status->hide();
        layout->addWidget(status);
        // The focused field is drawn with a different border, so the starting focus has to match
        // the dialog being compared.
        if (signing_in_again) {
            email->setText(QStringLiteral("loja@exemplo.com"));
            password->setFocus();
        } else {
            email->setFocus();
        }
    }
};

// Activates the window and lets pending events run before grabbing it, so that the focus border is
// painted. The fixed format makes pixel values from two grabs directly comparable.
QImage grab_active(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

qsizetype differing_pixels(const QImage& a, const QImage& b) {
    // Images of different size have no pixel-to-pixel match, so the whole area of the first is
    // reported as different. For 420 by 400 that is 168000.
    if (a.size() != b.size()) return a.width() * a.height();
    qsizetype count = 0;
    // Each comparison yields 0 or 1, so the sum is the number of pixels that differ.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

TEST_F(LoginDialogTest, PaintsTheSamePixelsAsOneSheetOverTheWholeDialog) {
    SheetDialog reference;
    reference.dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reference.dialog.get()));
    ASSERT_EQ(reference.dialog->size(), dialog->size());

    struct State {
        const char* name;
        // Receives the two fields, the button and a way to show an error. The dialogs have
        // different types, so passing their parts lets one step run on both.
        std::function<void(QLineEdit*, QLineEdit*, QPushButton*, std::function<void(const QString&)>)> apply;
    };
    // The steps build on each other, as neither dialog is reset between them: "signing in" still
    // shows the typed texts and the failure from the step before.
    const State states[] = {
        {"as it opens", [](auto, auto, auto, auto) {}},
        {"focus moved to the password field",
         [](QLineEdit*, QLineEdit* password, QPushButton*, auto) { password->setFocus(); }},
        {"focus back in the e-mail field",
         [](QLineEdit* email, QLineEdit*, QPushButton*, auto) { email->setFocus(); }},
        {"typed, with a failure shown",
         [](QLineEdit* email, QLineEdit* password, QPushButton*, auto show_error) {
             email->setText(QStringLiteral("loja@exemplo.com.br"));
             password->setText(QStringLiteral("segredo"));
             show_error(QStringLiteral("E-mail ou senha incorretos."));
         }},
        {"signing in", [](auto, auto, QPushButton* button, auto) {
             button->setEnabled(false);
             button->setText(QStringLiteral("Entrando..."));
         }},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        state.apply(dialog->email_input, dialog->password_input, dialog->login_button,
                    [&](const QString& m) { dialog->_show_status(m, true); });
        // The reference has no code for errors, so text, style and visibility are set by hand to
        // what the dialog's own _show_status() should give.
        state.apply(reference.email, reference.password, reference.button, [&](const QString& m) {
            reference.status->setText(m);
            reference.status->setStyleSheet(QStringLiteral("color: #ef4444; font-size: 12px; padding: 4px;"));
            reference.status->show();
        });
        // Only one window can be active at a time, so each is activated and grabbed in turn
        // instead of both being activated first.
        const QImage ours = grab_active(dialog.get());
        const QImage theirs = grab_active(reference.dialog.get());
        EXPECT_EQ(differing_pixels(ours, theirs), 0) << ours.width() << "x" << ours.height();
    }

    // Neither dialog is the active window: no field has the focus border.
    {
        QWidget other;
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        // Called for its side effect: it takes the activation away from both dialogs, and the
        // image is dropped. The grabs below avoid grab_active(), which would give it back.
        grab_active(&other);
        const QImage ours = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage theirs = reference.dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_FALSE(dialog->email_input->hasFocus());
        EXPECT_EQ(differing_pixels(ours, theirs), 0) << "inactive";
    }

    // Under the mouse the button still takes its hover colour.
    reference.dialog->hide();
    // The last state left the button disabled, and a disabled button would show its grey instead
    // of the hover colour.
    dialog->login_button->setEnabled(true);
    grab_active(dialog.get());
    QTest::mouseMove(dialog->login_button, dialog->login_button->rect().center());
    QApplication::processEvents();
    const QImage hovered = dialog->grab().toImage();
    EXPECT_EQ(QColor(hovered.pixel(dialog->login_button->mapTo(dialog.get(), QPoint(8, 23)))).name(),
              QStringLiteral("#4f46e5"));
}

// Opened to sign in again, the dialog starts with the password field focused:
// the same pixels there, and after the focus goes back to the e-mail field.
TEST(LoginDialogAgain, PaintsTheSamePixelsAsOneSheetWithThePasswordFocused) {
    // Declared before the dialog that receives it, so it is destroyed after it.
    ApiRunner runner(std::make_shared<ApiClient>());
    LoginDialog dialog(runner, QStringLiteral("loja@exemplo.com"));
    SheetDialog reference(true);
    // The casts give both pointers one type, which the braced list needs in order to be deduced.
    for (QWidget* window : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(reference.dialog.get())}) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // Taken before the reference is grabbed, because that call moves the activation to the other
    // window.
    QImage ours = grab_active(&dialog);
    EXPECT_EQ(dialog.focusWidget(), dialog.password_input);
    EXPECT_EQ(differing_pixels(ours, grab_active(reference.dialog.get())), 0) << "as it opens";

    dialog.email_input->setFocus();
    // Both dialogs get the same change of focus before the second comparison, otherwise their
    // borders would differ.
    reference.email->setFocus();
    ours = grab_active(&dialog);
    EXPECT_EQ(dialog.focusWidget(), dialog.email_input);
    EXPECT_EQ(differing_pixels(ours, grab_active(reference.dialog.get())), 0) << "e-mail focused";
}

TEST_F(LoginDialogTest, RefusesEmptyFieldsWithoutARequest) {
    struct Case {
        QString email, password;
    };
    // The last case shows that an e-mail of blanks counts as empty even with a password beside it.
    for (const Case& c : {Case{"", ""}, Case{"", "x"}, Case{GOOD_EMAIL, ""}, Case{"   ", GOOD_PASSWORD}}) {
        SCOPED_TRACE(c.email.toStdString() + " / " + c.password.toStdString());
        type(c.email, c.password);
        dialog->login_button->click();
        settle(*dialog);
        expect_error_shown(*dialog, QStringLiteral("Preencha todos os campos."));
        expect_waiting_for_input(*dialog);
    }
    // Checked after the loop, so it covers all four cases: not even the sign-in page was fetched.
    EXPECT_EQ(g_service->login_pages(), 0);
    EXPECT_TRUE(g_service->submissions().empty());
}

// Return in a field can reach both the field's own signal and the dialog's default button. If both
// started a sign-in, the service would see two page requests or two forms instead of one.
TEST_F(LoginDialogTest, EachTriggerMakesExactlyOneAttempt) {
    enum class Field { Email, Password, Button };
    struct Case {
        const char* name;
        Field field;
        Qt::Key key;
    };
    for (const Case& c : {Case{"Return in e-mail", Field::Email, Qt::Key_Return},
                          Case{"Return in password", Field::Password, Qt::Key_Return},
                          Case{"keypad Enter in password", Field::Password, Qt::Key_Enter},
                          Case{"Return on the button", Field::Button, Qt::Key_Return}}) {
        SCOPED_TRACE(c.name);
        // SetUp() ran once for the whole test, so counts and records are cleared here for each
        // case.
        g_service->reset();
        g_busy_paints = 0;
        // The counter ignores paints while a status is showing, and an error left from the
        // previous case could be mistaken for this one's.
        dialog->status_label->hide();
        type(GOOD_EMAIL, QStringLiteral("errada"));
        // The casts are needed because the branches of a conditional expression must share one
        // type.
        QWidget* target = c.field == Field::Email      ? static_cast<QWidget*>(dialog->email_input)
                          : c.field == Field::Password ? static_cast<QWidget*>(dialog->password_input)
                                                       : static_cast<QWidget*>(dialog->login_button);
        target->setFocus();
        QTest::keyClick(target, c.key);
        settle(*dialog);
        // One more round of events gives a second attempt that is still queued the chance to show
        // up in the counts.
        QApplication::processEvents();

        EXPECT_EQ(g_service->login_pages(), 1);
        const auto subs = g_service->submissions();
        ASSERT_EQ(subs.size(), 1u);
        // The number was stored by the server when the form arrived, so at least one busy paint
        // came before it.
        EXPECT_GE(subs[0].busy_paints_before, 1) << "busy button not painted before the request";
        expect_error_shown(*dialog, QStringLiteral("E-mail ou senha inválidos."));
        expect_waiting_for_input(*dialog);
        // Both fields keep what was typed.
        EXPECT_EQ(dialog->email_input->text(), GOOD_EMAIL);
        EXPECT_EQ(dialog->password_input->text(), QStringLiteral("errada"));
    }
}

TEST_F(LoginDialogTest, TrimsTheEmailButSendsThePasswordAsTyped) {
    // Blanks and a tab surround the e-mail, while the password is three blanks. The password is
    // not empty as typed, so the form must go out with all three in place.
    type(QStringLiteral(" \t ") + GOOD_EMAIL + QStringLiteral("  "), QStringLiteral("   "));
    dialog->login_button->click();
    settle(*dialog);

    const auto subs = g_service->submissions();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].email, GOOD_EMAIL.toStdString());
    EXPECT_EQ(subs[0].password, "   ");
    EXPECT_EQ(subs[0].csrf_token, TOKEN);
}

TEST_F(LoginDialogTest, ShowsTheServiceFailureAndStaysUsable) {
    using Mode = SignInService::Mode;
    struct Case {
        Mode mode;
        QString message;
    };
    // The credentials are right in all three cases, so each failure comes from the service's mode
    // alone. The last one shows that a code without its own text is displayed as it came, after
    // "Erro: ".
    for (const Case& c : {Case{Mode::NoToken, QStringLiteral("Token de segurança não encontrado.")},
                          Case{Mode::SubmitFails, QStringLiteral("Resposta inesperada do servidor.")},
                          Case{Mode::UnknownCode, QStringLiteral("Erro: fora_do_ar")}}) {
        SCOPED_TRACE(c.message.toStdString());
        // The same dialog goes through all the cases, which also shows that one failure does not
        // block the next attempt.
        g_service->set_mode(c.mode);
        type(GOOD_EMAIL, GOOD_PASSWORD);
        dialog->login_button->click();
        settle(*dialog);
        expect_error_shown(*dialog, c.message);
        expect_waiting_for_input(*dialog);
    }
    g_service->set_mode(Mode::Normal);
}

// One client for every attempt: the guest session the sign-in page opened
// at the first attempt goes with the second.
TEST_F(LoginDialogTest, EveryAttemptKeepsTheCookiesOfTheOnesBefore) {
    type(GOOD_EMAIL, QStringLiteral("errada"));
    dialog->login_button->click();
    settle(*dialog);
    expect_error_shown(*dialog, QStringLiteral("E-mail ou senha inválidos."));
    type(GOOD_EMAIL, GOOD_PASSWORD);
    dialog->login_button->click();
    settle(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // The first page request has no cookie and is given convidado=1, which the form then carries.
    // The second page request brings it along, so nothing new is issued. A fresh client would send
    // an empty header there and post convidado=2.
    const std::vector<std::string> pages = g_service->page_cookies();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], "");
    EXPECT_EQ(pages[1], "convidado=1");
    const auto submissions = g_service->submissions();
    ASSERT_EQ(submissions.size(), 2u);
    EXPECT_EQ(submissions[0].cookie, "convidado=1");
    EXPECT_EQ(submissions[1].cookie, "convidado=1");
}

TEST(AppShellTest, FailureThenRetryHandsTheClientToTheMainWindow) {
    // These tests do not use the fixture, so they clear the service themselves.
    g_service->reset();
    AppShell shell;
    shell.start();
    LoginDialog* dialog = shell.login_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // Attached before the first attempt, so it can show that the failed one emits nothing.
    QSignalSpy spy(dialog, &LoginDialog::login_successful);

    dialog->email_input->setText(GOOD_EMAIL);
    dialog->password_input->setText(QStringLiteral("errada"));
    dialog->login_button->click();
    settle(*dialog);
    expect_error_shown(*dialog, QStringLiteral("E-mail ou senha inválidos."));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(shell.main_window(), nullptr);

    dialog->password_input->setText(GOOD_PASSWORD);
    dialog->password_input->setFocus();
    QTest::keyClick(dialog->password_input, Qt::Key_Return);
    settle(*dialog);

    ASSERT_EQ(spy.count(), 1);
    // The signal carries a shared pointer. Comparing it with the dialog's and the main window's
    // shows that one client, with its session, is passed on and not rebuilt.
    const auto client = spy.at(0).at(0).value<std::shared_ptr<ApiClient>>();
    EXPECT_EQ(client, dialog->api_client);
    // One form from the failed attempt and one from the good one.
    EXPECT_EQ(g_service->submissions().size(), 2u);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_NE(shell.main_window(), nullptr);
    EXPECT_TRUE(shell.main_window()->isVisible());
    EXPECT_EQ(shell.main_window()->api_client(), dialog->api_client);

    // Signed in for good: no second attempt, no second signal.
    dialog->login_button->click();
    settle(*dialog);
    // Called directly as well, so the guard is tested in the method itself and not just through
    // the button.
    dialog->_do_login();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(g_service->submissions().size(), 2u);
}

namespace {

// Runs the application's event loop the way main() does, with a watchdog so
// that a test cannot hang. Returns the loop's exit code.
int run_event_loop(int watchdog_ms = 15000) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Code 99 tells a run that was cut off from one that ended by itself, which the tests expect
    // to return 0.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(99); });
    watchdog.start(watchdog_ms);
    return QApplication::exec();
}

} // namespace

TEST(AppShellTest, ClosingTheDialogWithoutSigningInEndsTheRunWithZero) {
    g_service->reset();
    AppShell shell;
    shell.start();
    // A zero timer fires once the loop is running, so Escape closes the dialog from inside the run
    // being tested.
    QTimer::singleShot(0, [&] { QTest::keyClick(shell.login_dialog(), Qt::Key_Escape); });

    EXPECT_EQ(run_event_loop(), 0);
    EXPECT_EQ(shell.main_window(), nullptr);
    EXPECT_EQ(g_service->login_pages(), 0);
}

TEST(AppShellTest, RunGoesOnInTheMainWindowAfterTheDialogCloses) {
    g_service->reset();
    AppShell shell;
    shell.start();
    bool main_window_alive_later = false;
    // Queued before the loop starts, because run_event_loop() blocks until the application ends.
    // The later steps are timed from here: 500 ms to close the window, 700 ms to answer the
    // question.
    QTimer::singleShot(0, [&] {
        shell.login_dialog()->email_input->setText(GOOD_EMAIL);
        shell.login_dialog()->password_input->setText(GOOD_PASSWORD);
        shell.login_dialog()->login_button->click();
    });
    // Well after the hand-off: the loop must still be running, with the main
    // window up; closing it then ends the run.
    QTimer::singleShot(500, [&] {
        // True only if the main window is up and the dialog is gone, so an early end of the loop
        // or a dialog left open is noticed.
        main_window_alive_later = shell.main_window() && shell.main_window()->isVisible() &&
                                  !shell.login_dialog()->isVisible();
        if (shell.main_window())
            shell.main_window()->close();
    });
    // The shop is open: closing is asked first, and "Fechar" ends the run.
    bool asked = false;
    // Fires while the question raised by the close at 500 ms is still open. Without an answer the
    // run would last until the watchdog ends it with 99.
    QTimer::singleShot(700, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->windowTitle() == QStringLiteral("Fechar o Korvana Ruvara?");
            // The button is found by its text, so the check does not depend on the order of the
            // buttons in the box.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Fechar")) b->click();
        }
    });

    EXPECT_EQ(run_event_loop(), 0);
    EXPECT_TRUE(main_window_alive_later);
    EXPECT_TRUE(asked);
}

int main(int argc, char** argv) {
    // Keeps requests to the loopback address away from any proxy set in the environment. Both
    // spellings are set because programs differ in which one they read.
    qputenv("no_proxy", "127.0.0.1");
    qputenv("NO_PROXY", "127.0.0.1");
    // The base URL is read once per process: point it at the local service
    // before anything asks for it.
    SignInService service;
    g_service = &service;
    qputenv("KORVANA_BASE_URL", QByteArray::fromStdString(service.base_url()));
    // This first read also fixes the value for the process. If it is not the local service, the
    // run stops with code 2 before a test can send requests elsewhere.
    if (constants::BASE_URL() != QString::fromStdString(service.base_url()))
        return 2;

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // The service is destroyed when main() returns, so the global pointer is cleared first.
    g_service = nullptr;
    return rc;
}
