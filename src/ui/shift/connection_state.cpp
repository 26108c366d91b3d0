/*
 * Keeps the run of unanswered polls and the time of the last good one, and turns them into the
 * status line.
 */
#include "ui/shift/connection_state.h"

namespace {
const QString RED = QStringLiteral("#ef4444");
}

ConnectionState::Line ConnectionState::waiting() {
    return {QStringLiteral("● Aguardando resposta do servidor..."), QStringLiteral("#f59e0b")};
}

ConnectionState::Line ConnectionState::failed(const QString& error, bool unanswered) {
    // Two unanswered polls count 1, then 2: the first shows its error, the second "Sem conexão".
    // An answered failure returns the count to 0.
    _failures = unanswered ? _failures + 1 : 0;
    if (_failures < 2)
        return {QStringLiteral("● Erro: %1").arg(error), RED};
    if (!_last_good)
        return {QStringLiteral("● Sem conexão"), RED};
    return {QStringLiteral("● Sem conexão — última atualização às %1")
                .arg(_last_good->toString(QStringLiteral("HH:mm:ss"))),
            RED};
}

void ConnectionState::succeeded(const QTime& at) {
    _failures = 0;
    _last_good = at;
}

ConnectionState::Line ConnectionState::session_lost() {
    return {QStringLiteral("● Sessão expirada — entre novamente"), RED};
}
