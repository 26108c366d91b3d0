#pragma once

#include <QObject>
#include <QTimer>

struct Shift;

// The chime played again while an order waits in "Novos", when the station
// asks for it. Cheap: it looks at the orders in memory, and rings at most
// every 30 s.
class RepeatChime : public QObject {
    Q_OBJECT
public:
    RepeatChime(Shift& shift, QObject* parent);

    void start();
    QTimer* timer() { return &_timer; }
    // Plays the chime when it is due.
    void check();

private:
    Shift& _shift;
    QTimer _timer;
};
