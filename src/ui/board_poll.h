#pragma once

#include "api/json.h"
#include "ui/connection_state.h"

#include <QObject>
#include <QTimer>

class ApiRunner;
class MainWindow;

// The board's poll: asks the service for the active orders on the poll lane
// and, when the answer arrives, fills the columns, starts the automatic
// acceptances, rings, and says on the status line how the link is.
class BoardPoll : public QObject {
    Q_OBJECT
public:
    BoardPoll(MainWindow& window, ApiRunner& runner);

    // A timer tick or a refresh. Dropped while a poll is in flight, and while
    // the session is lost (nothing is asked of a session that is gone).
    void poll();
    bool in_flight() const { return _in_flight; }

    ConnectionState& connection() { return _connection; }
    // Waiting past this long puts "Aguardando resposta" on the status line.
    void set_patience_ms(int ms) { _patience.setInterval(ms); }

private:
    void _on_answer(const Json& envelope);
    void _show(const ConnectionState::Line& line);

    MainWindow& _window;
    ApiRunner& _runner;
    ConnectionState _connection;
    QTimer _patience;
    bool _in_flight = false;
};
