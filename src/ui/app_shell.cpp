#include "ui/app_shell.h"

#include "ui/dialogs/login_dialog.h"
#include "ui/main_window.h"
#include "ui/shift/session_recovery.h"
#include "utils/constants.h"

#include <QLineEdit>

AppShell::AppShell(QObject* parent) : QObject(parent) {}

AppShell::~AppShell() = default;

void AppShell::start() {
    _login_dialog = std::make_unique<LoginDialog>();
    connect(_login_dialog.get(), &LoginDialog::login_successful, this,
            &AppShell::_on_login_successful);
    _login_dialog->show();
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
