#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/login_dialog.h"

class ApiRunner;
class LoginDialog;
class MainWindow;

// The way back into a session the service dropped. Once per loss: the status
// line says so and the sign-in dialog opens over the board, with this run's
// e-mail filled in. The board keeps its cards; the polls ask nothing while the
// session is lost. A successful sign-in runs one board poll and one print poll
// at once; nothing the operator did meanwhile is replayed.
class SessionRecovery : public QObject {
    Q_OBJECT
public:
    SessionRecovery(MainWindow& window, ApiRunner& runner);

    // The e-mail of this run's sign-in; held in memory only.
    void set_email(const QString& email) { _email = email; }

    // Opens the sign-in dialog, or brings it forward when already open.
    void open_sign_in();
    LoginDialog* dialog() const { return _dialog; }

private:
    void _on_lost();
    void _on_signed_in();

    MainWindow& _window;
    ApiRunner& _runner;
    QString _email;
    QPointer<LoginDialog> _dialog;
};
