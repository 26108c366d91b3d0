#pragma once

#include "api/json.h"
#include "api/models.h"
#include "ui/shift/auto_accept_queue.h"
#include "ui/shift/connection_state.h"

#include <QObject>
#include <QTimer>

class ApiRunner;
class ShiftView;
struct Shift;

// The board's poll: asks the service for the active orders on the poll lane
// and, when the answer arrives, fills the columns, starts the automatic
// acceptances, rings, and says on the status line how the link is.
class BoardPoll : public QObject {
    Q_OBJECT
public:
    BoardPoll(Shift& shift, ApiRunner& runner, ShiftView& view, QObject* parent);

    // The repeating poll and its one early first poll.
    void start();
    QTimer* timer() { return &_timer; }
    QTimer* first_timer() { return &_first_timer; }

    // A timer tick, a refresh or an action's poll. Asked while a poll is in
    // flight, one more poll runs right after it (that poll may have read the
    // list before an action's write landed); dropped while the session is
    // lost (nothing is asked of a session that is gone).
    void poll();
    bool in_flight() const { return _in_flight; }
    // A poll asked while one was in flight waits for it to end.
    bool poll_waiting() const { return _again; }

    ConnectionState& connection() { return _connection; }
    // The automatic acceptances waiting or under way.
    AutoAcceptQueue& accept_queue() { return _accept_queue; }
    // Waiting past this long puts "Aguardando resposta" on the status line.
    void set_patience_ms(int ms) { _patience.setInterval(ms); }

signals:
    // The service accepted an automatic acceptance made here.
    void accepted(qint64 order_id);
    // The poll's sound moment, with the new pending orders it rang for.
    void rang(const std::vector<OrderPtr>& orders);

private:
    void _on_answer(const Json& envelope);
    void _show(const ConnectionState::Line& line);
    void _auto_accept(qint64 id, std::function<void()> finished);

    Shift& _shift;
    ApiRunner& _runner;
    ShiftView& _view;
    QTimer _timer;
    QTimer _first_timer;
    ConnectionState _connection;
    QTimer _patience;
    AutoAcceptQueue _accept_queue;
    bool _in_flight = false;
    bool _again = false;
};
