#include "ui/shift/session_recovery.h"

#include "api/api_runner.h"
#include "ui/shift/connection_state.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/shift/shift_view.h"
#include "utils/logging.h"

SessionRecovery::SessionRecovery(ApiRunner& runner, ShiftView& view, QWidget* window)
    : QObject(window), _runner(runner), _view(view), _window(window) {
    connect(&_runner, &ApiRunner::session_was_lost, this, &SessionRecovery::_on_lost);
}

void SessionRecovery::_on_lost() {
    const ConnectionState::Line line = ConnectionState::session_lost();
    _view.show_status(line.text, line.color);
    open_sign_in();
}

void SessionRecovery::open_sign_in() {
    if (_dialog) {
        _dialog->raise();
        _dialog->activateWindow();
        return;
    }
    qCInfo(lcMainWindow, "Sessão expirada: pedindo novo login");
    auto* dialog = new LoginDialog(_runner, _email, _window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Modal over the board without a nested event loop: the answers of the
    // requests under way still arrive.
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &LoginDialog::login_successful, this, &SessionRecovery::_on_signed_in);
    _dialog = dialog;
    dialog->open();
}

void SessionRecovery::_on_signed_in() {
    qCInfo(lcMainWindow, "Sessão restabelecida");
    // The dialog closes itself; the board and the printing catch up now.
    emit signed_in();
}
