// The station on the desktop, through the real window offscreen against the
// loopback shop: closing on purpose only, the shop question, "Preferências"
// with the real autostart file, the e-mail kept across starts, one program
// per user and data folder, errors in the operator's words and the busy
// texts of the cards. The tray and the notifications themselves run against a
// private D-Bus session in tests/desktop/desktop_session.py.

#include "api/client.h"
#include "support/board_shop.h"
#include "support/modal_watcher.h"
#include "support/settle.h"
#include "support/window_test.h"
#include "ui/app_shell.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/common/operator_error.h"
#include "ui/desktop/autostart.h"
#include "ui/desktop/autostart_files.h"
#include "ui/desktop/closing.h"
#include "ui/desktop/desktop_alerts.h"
#include "ui/desktop/single_instance.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/dialogs/preferences_dialog.h"
#include "ui/main_window.h"
#include "ui/shift/store_switch.h"
#include "utils/constants.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using board_shop::g_shop;

// Takes the first message box over: records it and clicks the button that
// reads `answer` (or presses Escape when `answer` is empty).
struct Answer {
    // These describe the last box taken over, as each new one overwrites them. `seen` keeps
    // counting, so a test that finds it at 1 knows the texts belong to the only box.
    QString title;
    QString text;
    QStringList buttons;
    QString default_button;
    int seen = 0;

    // The handler keeps a pointer to this Answer, so the Answer has to outlive the watcher that
    // uses it; the tests declare it first. Returning false means the widget was not a message box
    // and was not taken.
    ModalWatcher::Handler by(const QString& answer) {
        return [this, answer](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            ++seen;
            title = box->windowTitle();
            text = box->text();
            buttons.clear();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            // A box may have no default button, which is recorded as an empty text.
            default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
            // The click waits for a zero timer, so it happens once the handler has returned and
            // the event loop runs again. With the box as context, the call is dropped if the box
            // is destroyed first.
            QTimer::singleShot(0, box, [box, answer] {
                if (answer.isEmpty()) {
                    QTest::keyClick(box, Qt::Key_Escape);
                    return;
                }
                // The text has to match the button exactly. If none matches, nothing is clicked
                // and the box stays open.
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == answer)
                        b->click();
            });
            return true;
        };
    }
};

// Fixture for the tests that need a real window. Settings, prints and the shop are reset before
// each test, so none depends on what an earlier one stored or on the order they run in.
class DesktopWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window_test::forget_settings_and_prints();
        g_shop->reset();
    }

    // Stops the poll timers so that a test polls only when it calls poll() itself, then settles,
    // so that callers can read the shop's state as soon as they have the window.
    std::unique_ptr<MainWindow> make_window() {
        auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        window_test::stop_poll_timers(*w);
        settle(*w);
        return w;
    }
    // The column must exist, as its pointer is used unchecked. An unknown id gives a null card,
    // which callers assert against before using it.
    static OrderCard* card(MainWindow& w, const QString& column, qint64 id) {
        return w.frame().columns.value(column)->cards.value(id);
    }
};

} // namespace

// ------------------------------------------------------------ closing

TEST(Closing, WhatClosingTheWindowDoes) {
    using closing::Action;
    struct Case {
        const char* name;
        closing::Situation situation;
        Action action;
    };
    // The flags are, in order: shop open, closing to the tray chosen, tray available, quitting
    // from the tray's menu, session ending. The rows fix their precedence: a log-off closes
    // whatever else is set, "Sair" skips hiding, a chosen and available tray hides, and only then
    // does an open shop lead to the question.
    const Case cases[] = {
        {"shop open: asked", {true, false, false, false, false}, Action::Ask},
        {"shop closed: at once", {false, false, false, false, false}, Action::Close},
        {"to the tray, shop open", {true, true, true, false, false}, Action::Hide},
        {"to the tray, shop closed", {false, true, true, false, false}, Action::Hide},
        {"to the tray chosen, no tray", {true, true, false, false, false}, Action::Ask},
        {"tray's Sair, shop open", {true, true, true, true, false}, Action::Ask},
        {"tray's Sair, shop closed", {false, true, true, true, false}, Action::Close},
        {"log-off, shop open", {true, false, false, false, true}, Action::Close},
        {"log-off, to the tray", {true, true, true, false, true}, Action::Close},
    };
    for (const Case& c : cases)
        EXPECT_EQ(closing::on_close(c.situation), c.action) << c.name;
}

TEST_F(DesktopWindowTest, ClosingWhileTheShopIsOpenIsAskedAndAnsweredBothWays) {
    auto w = make_window();
    ASSERT_TRUE(w->shift().is_store_open);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));

    struct Case {
        QString answer; // empty: Escape
        bool closes;
    };
    // All three answers go to the same window, so the one that really closes it has to come last.
    // The first two must leave it visible for the next round.
    for (const Case& c : {Case{QStringLiteral("Continuar aberto"), false}, Case{QString(), false},
                          Case{QStringLiteral("Fechar"), true}}) {
        SCOPED_TRACE(c.answer.toStdString());
        Answer answer;
        ModalWatcher modals(answer.by(c.answer));
        // close() returns only after the question has been answered, and its result tells whether
        // the window accepted the closing. The answer therefore has to be set up beforehand, in
        // the watcher.
        const bool closed = w->close();
        EXPECT_EQ(answer.seen, 1);
        EXPECT_EQ(answer.title, QStringLiteral("Fechar o Korvana Ruvara?"));
        EXPECT_EQ(answer.text, QStringLiteral("Com o programa fechado, novos pedidos não tocam e "
                                              "não são impressos nesta estação."));
        EXPECT_EQ(answer.buttons,
                  (QStringList{QStringLiteral("Fechar"), QStringLiteral("Continuar aberto")}));
        // Enter alone presses the default button, so it must be the one that keeps the station
        // running.
        EXPECT_EQ(answer.default_button, QStringLiteral("Continuar aberto"));
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(w->isVisible(), !c.closes);
    }
}

TEST_F(DesktopWindowTest, ClosingWithTheShopClosedAsksNothing) {
    // Set before the window is made, because the window reads the shop's state from this page
    // while it starts.
    g_shop->set_store_page("<script>const cfg = { isOpen: false };</script>");
    auto w = make_window();
    ASSERT_FALSE(w->shift().is_store_open);
    w->show();
    // Without a handler the watcher is used only for its record of dialogs. Events are processed
    // once more before that record is read, so a question that came up late would still be
    // noticed.
    ModalWatcher modals;
    EXPECT_TRUE(w->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(modals.seen.empty());
    EXPECT_FALSE(w->isVisible());
}

// The three steps share one window and build on each other: cancelling leaves the shop open, the
// second step closes it, and the third starts from the closed shop.
TEST_F(DesktopWindowTest, ClosingTheShopIsAskedOpeningItIsNot) {
    auto w = make_window();
    ASSERT_TRUE(w->shift().is_store_open);
    // "Cancelar": nothing is sent.
    {
        Answer answer;
        ModalWatcher modals(answer.by(QStringLiteral("Cancelar")));
        // Drops the requests made while the window started, so that what is found afterwards comes
        // from this click.
        g_shop->clear_requests();
        w->frame().toggle_button->click();
        settle(*w);
        EXPECT_EQ(answer.seen, 1);
        EXPECT_EQ(answer.title, QStringLiteral("Fechar a loja?"));
        EXPECT_EQ(
            answer.text,
            QStringLiteral(
                "Fechar a loja? O site deixa de aceitar pedidos até a loja ser aberta de novo."));
        EXPECT_EQ(answer.buttons,
                  (QStringList{QStringLiteral("Fechar loja"), QStringLiteral("Cancelar")}));
        EXPECT_EQ(answer.default_button, QStringLiteral("Cancelar"));
        EXPECT_TRUE(g_shop->requests_to("/tenant/store/toggle").empty());
        EXPECT_TRUE(w->shift().is_store_open);
    }
    // "Fechar loja": closed on the service.
    {
        Answer answer;
        ModalWatcher modals(answer.by(QStringLiteral("Fechar loja")));
        w->frame().toggle_button->click();
        settle(*w);
        const auto posts = g_shop->requests_to("/tenant/store/toggle");
        // Asserted rather than expected, since the next line reads the first element.
        ASSERT_EQ(posts.size(), 1u);
        // The request names the wanted state instead of asking for a flip, so the body has to say
        // false when closing.
        EXPECT_EQ(Json::parse(posts[0].body).at("open"), false);
        EXPECT_FALSE(w->shift().is_store_open);
        EXPECT_EQ(w->frame().toggle_button->text(), QStringLiteral("● Loja Fechada"));
    }
    // Opening it again asks nothing.
    {
        ModalWatcher modals;
        // The POST of the step before is still in the shop's record; without clearing it the count
        // below would be 2 instead of 1.
        g_shop->clear_requests();
        w->frame().toggle_button->click();
        settle(*w);
        EXPECT_TRUE(modals.seen.empty());
        EXPECT_EQ(g_shop->requests_to("/tenant/store/toggle").size(), 1u);
        EXPECT_TRUE(w->shift().is_store_open);
    }
}

// ------------------------------------------------------------ preferences and autostart

TEST(AutostartFiles, TheEntriesStartTheProgramWhateverItsPath) {
    struct Case {
        QString program;
        QString exec_line;
    };
    // The path is put in double quotes, so a space needs nothing more. Inside the quotes `$` and
    // `"` get a backslash and `%` is doubled: /home/a$b/100%/"x"/k becomes
    // /home/a\$b/100%%/\"x\"/k.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/korvana-ruvara"),
         QStringLiteral("Exec=\"/usr/bin/korvana-ruvara\"")},
        {QStringLiteral("/opt/Korvana Ruvara/korvana-ruvara"),
         QStringLiteral("Exec=\"/opt/Korvana Ruvara/korvana-ruvara\"")},
        {QStringLiteral("/home/a$b/100%/\"x\"/k"),
         QStringLiteral("Exec=\"/home/a\\$b/100%%/\\\"x\\\"/k\"")},
    };
    for (const Case& c : cases) {
        // Split into lines so that contains() compares whole lines. A search in the full text
        // would also accept an Exec line with something left over at its end.
        const QStringList lines =
            autostart_files::desktop_entry(c.program).split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(c.exec_line))
            << autostart_files::desktop_entry(c.program).toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
        EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    }
    // The LaunchAgent: the label, the program escaped for XML, started at load.
    const QString plist =
        autostart_files::launch_agent(QStringLiteral("/Applications/K & R.app/Contents/MacOS/k"));
    EXPECT_TRUE(plist.contains(QStringLiteral("<string>br.com.korvana.ruvara</string>")));
    // A bare `&` would make the file invalid XML, so the one in "K & R.app" has to come out as an
    // entity.
    EXPECT_TRUE(plist.contains(
        QStringLiteral("<string>/Applications/K &amp; R.app/Contents/MacOS/k</string>")));
    EXPECT_TRUE(plist.contains(QStringLiteral("<key>RunAtLoad</key>\n\t<true/>")));
    EXPECT_TRUE(autostart_files::launch_agent_path().endsWith(
        QStringLiteral("/Library/LaunchAgents/br.com.korvana.ruvara.plist")));
}

TEST(AutostartFiles, WrittenRemovedAndReadBackAsFiles) {
    QTemporaryDir dir;
    // The temporary folder starts empty, so Library/LaunchAgents does not exist yet and write()
    // has to create the folders on the way to the file.
    const QString agent =
        dir.filePath(QStringLiteral("Library/LaunchAgents/br.com.korvana.ruvara.plist"));
    QString error;
    EXPECT_FALSE(autostart_files::present(agent));
    ASSERT_TRUE(autostart_files::write(agent, autostart_files::launch_agent(QStringLiteral("/x/k")),
                                       &error))
        << error.toStdString();
    EXPECT_TRUE(autostart_files::present(agent));
    QFile file(agent);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              autostart_files::launch_agent(QStringLiteral("/x/k")));
    file.close();
    EXPECT_TRUE(autostart_files::remove(agent, &error));
    EXPECT_FALSE(QFile::exists(agent));
    EXPECT_TRUE(autostart_files::remove(agent, &error)); // already gone: fine

    // An entry the desktop's own settings switched off does not count.
    const QString hidden = dir.filePath(QStringLiteral("hidden.desktop"));
    ASSERT_TRUE(
        autostart_files::write(hidden, QStringLiteral("[Desktop Entry]\nHidden=true\n"), &error));
    // The file is there, yet present() answers false: it goes by the content as well as by
    // existence, and Hidden=true switches the entry off.
    EXPECT_FALSE(autostart_files::present(hidden));
}

TEST_F(DesktopWindowTest, PreferencesWriteNothingUntilSavedAndTheAutostartFileFollowsTheBox) {
    const QString entry =
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("autostart/korvana-ruvara.desktop");
    // Checked before anything is removed or written: the program and the test must mean the same
    // file, under the configuration folder this process was given.
    ASSERT_EQ(autostart_files::xdg_path(), entry);
    // An entry left by an earlier run would tick the box in the first dialog. It is a file of its
    // own and not a value in the settings store, so it is removed here.
    QFile::remove(entry);
    auto w = make_window();

    {
        // Each block makes a new dialog, because the boxes are filled from the stored values when
        // a dialog is created. The blocks run in order, each starting from what the one before
        // left on disk.
        PreferencesDialog dialog(/*tray_available=*/false);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferências"));
        QStringList orders;
        for (int i = 0; i < dialog.order_combo->count(); ++i)
            orders << dialog.order_combo->itemText(i);
        EXPECT_EQ(orders, (QStringList{QStringLiteral("Como chegaram"),
                                       QStringLiteral("Mais novos primeiro"),
                                       QStringLiteral("Mais antigos primeiro")}));
        EXPECT_EQ(dialog.order_combo->currentData().toString(), QStringLiteral("arrival"));
        EXPECT_TRUE(dialog.desktop_alerts_box->isChecked());
        EXPECT_FALSE(dialog.close_to_tray_box->isVisibleTo(&dialog)); // no tray here
        EXPECT_FALSE(dialog.autostart_box->isChecked());
        // Changed and cancelled: nothing written.
        dialog.order_combo->setCurrentIndex(2);
        dialog.desktop_alerts_box->setChecked(false);
        dialog.autostart_box->setChecked(true);
        dialog.cancel_btn->click();
        // contains() is asked rather than value(), because a default handed back by value() would
        // look the same as a stored one. After cancelling, the keys themselves must be absent.
        auto settings = constants::open_settings();
        EXPECT_FALSE(settings->contains(constants::KEY_BOARD_ORDER));
        EXPECT_FALSE(settings->contains(constants::KEY_DESKTOP_ALERTS));
        EXPECT_FALSE(QFile::exists(entry));
    }
    {
        PreferencesDialog dialog(false);
        // The spy is connected before the click, since it records only what is emitted after it
        // was made.
        QSignalSpy saved(&dialog, &PreferencesDialog::saved);
        dialog.order_combo->setCurrentIndex(1);
        dialog.desktop_alerts_box->setChecked(false);
        dialog.autostart_box->setChecked(true);
        dialog.save_btn->click();
        EXPECT_EQ(saved.count(), 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        auto settings = constants::open_settings();
        // Index 1 in the combo stands for "newest_first": the stored value is the item's data and
        // not its translated text, so a change of wording does not disturb saved settings.
        EXPECT_EQ(settings->value(constants::KEY_BOARD_ORDER).toString(),
                  QStringLiteral("newest_first"));
        EXPECT_EQ(settings->value(constants::KEY_DESKTOP_ALERTS).toBool(), false);
        EXPECT_FALSE(
            settings->contains(constants::KEY_CLOSE_TO_TRAY)); // not offered without a tray
        ASSERT_TRUE(QFile::exists(entry));
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The entry has to start the running program, which here is the test binary. The plain
        // comparison holds while its path has no character that the Exec line escapes, such as `$`
        // or `%`.
        EXPECT_TRUE(
            QString::fromUtf8(file.readAll())
                .contains(
                    QStringLiteral("Exec=\"%1\"").arg(QCoreApplication::applicationFilePath())));
        EXPECT_TRUE(autostart::enabled());
    }
    {
        // It opens on what was stored and on the system's real state.
        PreferencesDialog dialog(false);
        // Item data, check boxes and autostart state are read back through a new dialog, so this
        // covers loading as well as saving.
        EXPECT_EQ(dialog.order_combo->currentData().toString(), QStringLiteral("newest_first"));
        EXPECT_FALSE(dialog.desktop_alerts_box->isChecked());
        EXPECT_TRUE(dialog.autostart_box->isChecked());
        dialog.autostart_box->setChecked(false);
        // Saving with the box cleared deletes the entry file instead of leaving one that is
        // switched off.
        dialog.save_btn->click();
        EXPECT_FALSE(QFile::exists(entry));
    }
    {
        // The entry removed behind the program's back: the box says so.
        autostart::set_enabled(true, nullptr);
        QFile::remove(entry);
        PreferencesDialog dialog(false);
        EXPECT_FALSE(dialog.autostart_box->isChecked());
    }
}

TEST_F(DesktopWindowTest, HeaderOffersPreferencesBesideThePrinterInTheSameStyle) {
    auto w = make_window();
    QPushButton* prefs = w->frame().preferences_btn;
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(prefs->text(), QStringLiteral("⚙ Preferências"));
    // The two style sheets are compared as strings, so restyling one button without the other
    // fails here.
    EXPECT_EQ(prefs->styleSheet(), w->frame().printer_btn->styleSheet());
    bool opened = false;
    // The dialog is recognised by its type, then rejected from a zero timer so that the handler
    // can return first. The static_cast there relies on the check made here.
    ModalWatcher modals([&](QWidget* dialog) {
        if (!qobject_cast<PreferencesDialog*>(dialog))
            return false;
        opened = true;
        QTimer::singleShot(0, dialog,
                           [dialog] { static_cast<PreferencesDialog*>(dialog)->reject(); });
        return true;
    });
    // `opened` is read straight after the click with no event processing in between, so the dialog
    // has to come up, and the watcher has to see it, within click().
    prefs->click();
    EXPECT_TRUE(opened);
    // The sign-in button shows only while the session is lost.
    EXPECT_FALSE(w->frame().sign_in_btn->isVisibleTo(w.get()));
}

// ------------------------------------------------------------ remembered e-mail

TEST_F(DesktopWindowTest, TheEmailOfTheLastSignInIsKeptTheFocusGoesToThePassword) {
    {
        // SetUp() has emptied the settings, so there is no address to fill in yet. This is the
        // starting point that the last dialog of the test is compared with.
        LoginDialog fresh;
        EXPECT_TRUE(fresh.email_input->text().isEmpty());
    }
    {
        AppShell shell;
        shell.start();
        // Typed with spaces around it on purpose: the stored address is expected without them.
        shell.login_dialog()->email_input->setText(QStringLiteral("  loja@korvana.local "));
        shell.login_dialog()->password_input->setText(QStringLiteral("segredo-123"));
        shell.login_dialog()->login_button->click();
        QElapsedTimer clock;
        clock.start();
        // The main window appears only after the sign-in has been answered, so events are
        // processed until it exists or 20 seconds have passed. The assertion after the loop tells
        // the two endings apart.
        while (!shell.main_window() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_NE(shell.main_window(), nullptr);
        settle(*shell.main_window());
        window_test::stop_poll_timers(*shell.main_window());
    }
    // Read once the shell is gone, so the values come from the store and not from a dialog that is
    // still alive. All keys are searched for a part of the password, whatever name it might be
    // kept under.
    auto settings = constants::open_settings();
    EXPECT_EQ(settings->value(constants::KEY_LOGIN_EMAIL).toString(),
              QStringLiteral("loja@korvana.local"));
    // The password is nowhere in the store.
    for (const QString& key : settings->allKeys())
        EXPECT_FALSE(settings->value(key).toString().contains(QStringLiteral("segredo")))
            << key.toStdString();

    LoginDialog next;
    // The dialog has to be shown before the focus is checked. focusWidget() names the child that
    // gets the focus inside this window, so the check does not depend on the window being the
    // active one.
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    EXPECT_EQ(next.email_input->text(), QStringLiteral("loja@korvana.local"));
    EXPECT_TRUE(next.password_input->text().isEmpty());
    EXPECT_EQ(next.focusWidget(), next.password_input);
}

// ------------------------------------------------------------ one program per user

TEST(SingleInstanceTest, TheKeyFollowsTheUserAndTheDataFolder) {
    // A trailing slash must not change the key, or two starts with differently written paths would
    // both count as the first. Another user or another folder must change it.
    const QString a =
        SingleInstance::key_for(QStringLiteral("ana"), QStringLiteral("/home/ana/.local/share/K"));
    EXPECT_EQ(a, SingleInstance::key_for(QStringLiteral("ana"),
                                         QStringLiteral("/home/ana/.local/share/K/")));
    EXPECT_NE(a, SingleInstance::key_for(QStringLiteral("bia"),
                                         QStringLiteral("/home/ana/.local/share/K")));
    EXPECT_NE(a, SingleInstance::key_for(QStringLiteral("ana"), QStringLiteral("/tmp/outra")));
    EXPECT_TRUE(a.startsWith(QStringLiteral("korvana-ruvara-")));
    EXPECT_LE(a.size(), 40); // a local socket's name stays short
}

TEST(SingleInstanceTest, ALaterStartAsksTheFirstToShowItselfOtherFoldersGoTheirOwnWay) {
    QTemporaryDir folder;
    // `first` keeps its claim until the end of the test. That is what makes the second claim fail,
    // and what shows at the end that another folder can be claimed at the same time.
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy shown(&first, &SingleInstance::show_requested);

    SingleInstance second(folder.path());
    EXPECT_EQ(second.key(), first.key());
    EXPECT_FALSE(second.claim());
    // The spy has to exist before hand_over(), because the answer may be emitted during that call.
    // wait() sees only signals still to come, so the count is looked at first.
    QSignalSpy answered(&second, &SingleInstance::handed_over);
    second.hand_over();
    ASSERT_TRUE(answered.count() > 0 || answered.wait(5000));
    EXPECT_EQ(answered.at(0).at(0).toBool(), true);
    EXPECT_EQ(shown.count(), 1);

    QTemporaryDir other;
    SingleInstance side_by_side(other.path());
    EXPECT_TRUE(side_by_side.claim());
}

TEST(SingleInstanceTest, ALockLeftByAProgramThatDiedIsTakenOverAndNoAnswerIsSaidSo) {
    QTemporaryDir folder;
    // What a killed copy leaves: its lock with a process id that is gone.
    QFile lock(QDir(folder.path()).filePath(QStringLiteral("korvana-ruvara.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Written in QLockFile's own layout, one item per line: process id, program name, host name.
    // The host has to be this machine, as a process id can be checked only locally, and the id is
    // far above the largest that Linux hands out.
    lock.write(QByteArray::number(2147480000) + "\nkorvana-ruvara\n" +
               QHostInfo::localHostName().toUtf8() + "\n");
    lock.close();
    SingleInstance taken_over(folder.path());
    EXPECT_TRUE(taken_over.claim());

    // A copy that holds the lock but cannot be reached.
    QTemporaryDir busy;
    QLockFile held(QDir(busy.path()).filePath(QStringLiteral("korvana-ruvara.lock")));
    // The lock is held directly through QLockFile, so nobody listens for a later start. Its
    // process id is that of this test, which is alive, so the lock is not stale and claim() must
    // fail, unlike in the case above.
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance later(busy.path());
    EXPECT_FALSE(later.claim());
    QSignalSpy answered(&later, &SingleInstance::handed_over);
    later.hand_over();
    // The answer may come at once (nobody listens) or from the event loop.
    ASSERT_TRUE(answered.count() > 0 || answered.wait(SingleInstance::PATIENCE_MS + 5000));
    EXPECT_EQ(answered.at(0).at(0).toBool(), false);
}

// ------------------------------------------------------------ errors and busy texts

TEST(OperatorError, TheActionTheOrderThenTheReasonTheTechnicalTextApart) {
    struct Case {
        const char* name;
        Json envelope;
        QString reason;
        QString details;
    };
    const QString fallback = QStringLiteral("Falha ao aceitar pedido.");
    // A message from the service is the reason as it stands, and a missing one gives way to the
    // fallback. An error that is only an HTTP status with an address is replaced by a general
    // sentence, while its `detail` is still passed on whole.
    const Case cases[] = {
        {"service's message", Json{{"success", false}, {"error", "Pedido já foi aceito"}},
         QStringLiteral("Pedido já foi aceito"), QString()},
        {"no message", Json{{"success", false}}, fallback, QString()},
        {"time-out",
         Json{{"success", false},
              {"error", "O servidor não respondeu a tempo"},
              {"detail", "Operation timed out after 15001 milliseconds\nPOST "
                         "http://h/tenant/orders/update-api"}},
         QStringLiteral("O servidor não respondeu a tempo"),
         QStringLiteral("Operation timed out after 15001 milliseconds\nPOST "
                        "http://h/tenant/orders/update-api")},
        {"HTTP status",
         Json{{"success", false},
              {"error", "Erro HTTP 500 em http://h/tenant/orders/update-api"},
              {"detail", "Erro HTTP 500 em http://h/tenant/orders/update-api\nPOST "
                         "http://h/tenant/orders/update-api"}},
         operator_error::service_failed_reason(),
         QStringLiteral("Erro HTTP 500 em http://h/tenant/orders/update-api\nPOST "
                        "http://h/tenant/orders/update-api")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r =
            operator_error::report(QStringLiteral("aceitar o pedido #1048"), c.envelope, fallback);
        EXPECT_EQ(r.text, QStringLiteral("Não foi possível aceitar o pedido #1048."));
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(r.details, c.details);
        // Holds for every case: the reason is what the operator reads first, so an address may
        // appear only in the details.
        EXPECT_FALSE(r.reason.contains(QStringLiteral("http://")));
    }
}

TEST_F(DesktopWindowTest, AServerErrorNamesTheActionAndKeepsTheAddressUnderMostrarDetalhes) {
    g_shop->set_orders(Json::array({order_record(1048, "pending", "pix")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    OrderCard* c = card(*w, "pending", 1048);
    ASSERT_NE(c, nullptr);
    // Set after the board has loaded, so that the order is on screen and only the update behind
    // the button fails.
    g_shop->fail_updates_with(500);

    QStringList buttons;
    QString text, informative, details;
    // Copies the three texts while the box is open, since they are checked after it has closed.
    // The box is then ended from a zero timer so that the click can run to its end.
    ModalWatcher modals([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box)
            return false;
        text = box->text();
        informative = box->informativeText();
        details = box->detailedText();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        return true;
    });
    c->status_btn->click();
    settle(*w);
    EXPECT_EQ(text, QStringLiteral("Não foi possível aceitar o pedido #1048."));
    EXPECT_EQ(informative, operator_error::service_failed_reason());
    EXPECT_TRUE(details.contains(QStringLiteral("HTTP 500"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("/tenant/orders/update-api")))
        << details.toStdString();
    // A question mark would mean that the address was shown with its query string.
    EXPECT_FALSE(details.contains(QLatin1Char('?')));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Mostrar detalhes")))
        << buttons.join('|').toStdString();
}

TEST_F(DesktopWindowTest, APressedStatusButtonReadsItsTextAndAnEllipsisUntilTheAnswer) {
    g_shop->set_orders(
        Json::array({order_record(1, "pending", "pix"), order_record(2, "accepted", "pix")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    struct Case {
        QString column;
        qint64 id;
        QString text;
    };
    // The same record fields lead to different columns and buttons: a pending order offers
    // "Aceitar", while an accepted one sits in the kitchen column and offers "Pronto".
    for (const Case& c : {Case{"pending", 1, "Aceitar"}, Case{"kitchen", 2, "Pronto"}}) {
        SCOPED_TRACE(c.text.toStdString());
        OrderCard* target = card(*w, c.column, c.id);
        ASSERT_NE(target, nullptr);
        // The shop has to be told to hold the answer before the click, or the busy state could be
        // over before it is checked.
        g_shop->stall_updates(20000);
        // A refusal keeps the order in its column, so `target` is still the right card after the
        // answer and must get its old text back.
        g_shop->queue_update_answer(Json{{"success", false}, {"error", "recusado"}});
        ModalWatcher modals;
        target->status_btn->click();
        // The request is under way (held by the shop) until released below.
        EXPECT_FALSE(w->is_idle());
        EXPECT_EQ(target->status_btn->text(), c.text + QStringLiteral("…"));
        EXPECT_FALSE(target->status_btn->isEnabled());
        ASSERT_NE(target->cancel_btn, nullptr);
        EXPECT_EQ(target->cancel_btn->text(), QStringLiteral("✕")); // icons only disabled
        EXPECT_FALSE(target->cancel_btn->isEnabled());
        g_shop->release_stall();
        settle(*w);
        EXPECT_EQ(target->status_btn->text(), c.text);
        EXPECT_TRUE(target->status_btn->isEnabled());
        // Clears the hold so that the next round can set up one of its own.
        g_shop->reset_stall();
    }
}

// ------------------------------------------------------------ without a tray

TEST(DesktopAlertsTest, WithoutATrayNothingShowsAndNothingFails) {
    QWidget window;
    DesktopAlerts alerts(&window, /*tray_available=*/false, nullptr);
    EXPECT_FALSE(alerts.has_tray());
    EXPECT_EQ(alerts.tray(), nullptr);
    auto order = std::make_shared<Order>();
    order->id = 1048;
    order->customer_name = QStringLiteral("Maria Silva");
    order->total = 1234.5;
    // None of these calls has a tray to show anything in, and each must simply return. The count
    // is still kept, as the tool tip below is built from it.
    alerts.new_orders({order});
    alerts.session_lost();
    alerts.set_new_count(3);
    EXPECT_EQ(alerts.tool_tip(), QStringLiteral("Korvana Ruvara — 3 pedido(s) em Novos"));
    EXPECT_EQ(DesktopAlerts::order_title(*order), QStringLiteral("Novo pedido #1048"));
    // The amount is written the Brazilian way, with a dot for thousands, a comma for decimals and
    // two places: 1234.5 becomes 1.234,50.
    EXPECT_EQ(DesktopAlerts::order_body(*order), QStringLiteral("Maria Silva — R$ 1.234,50"));
}

// ------------------------------------------------------------ the way back in

TEST_F(DesktopWindowTest, EntrarBesideTheStatusLineBringsTheDismissedSignInBack) {
    auto w = make_window();
    w->show();
    QPushButton* entrar = w->frame().sign_in_btn;
    EXPECT_EQ(entrar->text(), QStringLiteral("Entrar"));
    EXPECT_FALSE(entrar->isVisibleTo(w.get()));
    g_shop->drop_session();
    // The window learns of the lost session only from a request, so one poll is made by hand; the
    // timers are stopped.
    w->board_poll().poll();
    settle(*w);
    EXPECT_TRUE(entrar->isVisibleTo(w.get()));
    // The operator dismisses the sign-in dialog: the button brings it back.
    ASSERT_NE(w->session_recovery().dialog(), nullptr);
    w->session_recovery().dialog()->reject();
    QCoreApplication::processEvents();
    // processEvents() does not reliably carry out deleteLater(), so the deferred deletions are
    // sent explicitly. Without this the rejected dialog could still be there at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w->session_recovery().dialog(), nullptr);
    entrar->click();
    // The pointer is fetched anew, because the dialog from before has been dismissed and deleted.
    LoginDialog* again = w->session_recovery().dialog();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    again->email_input->setText(QStringLiteral("loja@korvana.local"));
    again->password_input->setText(QStringLiteral("segredo"));
    again->login_button->click();
    settle(*w);
    QElapsedTimer clock;
    clock.start();
    // The button disappears once the new sign-in has gone through, which may take longer than
    // settle() covers. The wait ends after 10 seconds at most, and the check that follows decides.
    while (entrar->isVisibleTo(w.get()) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(entrar->isVisibleTo(w.get()));
    // The timers are stopped again after the sign-in, so that no timed poll starts while the last
    // requests finish and the window is destroyed.
    window_test::stop_poll_timers(*w);
    settle(*w);
}
