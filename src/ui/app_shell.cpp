#include "ui/app_shell.h"

#include "ui/dialogs/login_dialog.h"
#include "ui/main_window.h"
#include "ui/shift/session_recovery.h"
#include "utils/constants.h"

#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>

AppShell::AppShell(QObject* parent) : QObject(parent) {}

AppShell::~AppShell() = default;

void AppShell::start() {
    // Judged before anything writes to the store, which would replace what
    // is left of the file with the defaults.
    const auto set_aside = constants::set_aside_unreadable_settings(QDateTime::currentDateTime());
    _login_dialog = std::make_unique<LoginDialog>();
    connect(_login_dialog.get(), &LoginDialog::login_successful, this,
            &AppShell::_on_login_successful);
    _login_dialog->show();
    if (set_aside)
        _tell_settings_set_aside(set_aside->moved_to);
}

void AppShell::_tell_settings_set_aside(const QString& moved_to) {
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Aviso"),
        QStringLiteral("As configurações não puderam ser lidas e foram guardadas em %1. "
                       "O programa começa com o padrão.")
            .arg(QDir::toNativeSeparators(moved_to)),
        QMessageBox::Ok, _login_dialog.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Over the dialog, without a loop of its own: signing in stays possible
    // once it is read.
    box->setWindowModality(Qt::WindowModal);
    box->open();
    _settings_notice = box;
}

void AppShell::_on_login_successful(std::shared_ptr<ApiClient> client) {
    if (_main_window)
        return;
    // Closing the dialog leaves no window for a moment; the main window is
    // shown before the event loop runs again, so the program carries on.
    _login_dialog->close();
    const QString email = _login_dialog->email_input->text().trimmed();
    // Filled in at the next start; the password is never stored.
    auto settings = constants::open_settings();
    settings->setValue(constants::KEY_LOGIN_EMAIL, email);
    settings->sync();
    _main_window = std::make_unique<MainWindow>(std::move(client));
    // Kept for signing in again should the service drop the session.
    _main_window->session_recovery().set_email(email);
    _main_window->show();
}

void AppShell::bring_to_front() {
    if (_main_window) {
        _main_window->bring_to_front();
        return;
    }
    if (_login_dialog) {
        _login_dialog->show();
        _login_dialog->raise();
        _login_dialog->activateWindow();
    }
}
