#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <memory>

class ApiClient;
class LoginDialog;
class MainWindow;

// The program's two stages: the sign-in dialog, then the main window around
// the client it signed in. Both live until the shell is destroyed.
class AppShell : public QObject {
    Q_OBJECT
public:
    explicit AppShell(QObject* parent = nullptr);
    ~AppShell() override;

    // Sets an unreadable settings file aside (before anything is written to
    // it), creates the sign-in dialog, wires the hand-off and shows it; then
    // tells the operator over the dialog when the settings were set aside.
    void start();

    // A second start asked for the program: its window comes to the front.
    void bring_to_front();

    LoginDialog* login_dialog() const { return _login_dialog.get(); }
    MainWindow* main_window() const { return _main_window.get(); }
    // The notice of settings set aside, while it is open.
    QMessageBox* settings_notice() const { return _settings_notice; }

private:
    void _on_login_successful(std::shared_ptr<ApiClient> client);
    void _tell_settings_set_aside(const QString& moved_to);

    // Declared first so it is destroyed last: the dialog outlives the window.
    std::unique_ptr<LoginDialog> _login_dialog;
    std::unique_ptr<MainWindow> _main_window;
    QPointer<QMessageBox> _settings_notice;
};
