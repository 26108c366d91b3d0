#pragma once

#include <QObject>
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

    // Creates the sign-in dialog, wires the hand-off and shows it.
    void start();

    // A second start asked for the program: its window comes to the front.
    void bring_to_front();

    LoginDialog* login_dialog() const { return _login_dialog.get(); }
    MainWindow* main_window() const { return _main_window.get(); }

private:
    void _on_login_successful(std::shared_ptr<ApiClient> client);

    // Declared first so it is destroyed last: the dialog outlives the window.
    std::unique_ptr<LoginDialog> _login_dialog;
    std::unique_ptr<MainWindow> _main_window;
};
