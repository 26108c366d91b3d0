#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/dialogs/login_dialog.h"

class ApiRunner;
class LoginDialog;
class ShiftView;

// The way back into a session the service dropped. Once per loss: the status
// line says so and the sign-in dialog opens over the board, with this run's
// e-mail filled in. The board keeps its cards; the polls ask nothing while the
// session is lost. A successful sign-in runs one board poll and one print poll
// at once (`signed_in`); nothing the operator did meanwhile is replayed.
class SessionRecovery : public QObject {
    Q_OBJECT
public:
    // The sign-in dialog opens over `window`.
    SessionRecovery(ApiRunner& runner, ShiftView& view, QWidget* window);

    // The e-mail of this run's sign-in; held in memory only.
    void set_email(const QString& email) { _email = email; }

    // Opens the sign-in dialog, or brings it forward when already open.
    void open_sign_in();
    LoginDialog* dialog() const { return _dialog; }

signals:
    // The session is back: the board and the printing catch up.
    void signed_in();

private:
    void _on_lost();
    void _on_signed_in();

    ApiRunner& _runner;
    ShiftView& _view;
    QWidget* _window;
    QString _email;
    QPointer<LoginDialog> _dialog;
};
