#pragma once

#include "api/json.h"

#include <QObject>

class ApiRunner;
struct Shift;

// The shop's open state on the service: read once at start, changed by the
// shop button. The shift's `is_store_open` follows the service's answers.
class StoreSwitch : public QObject {
    Q_OBJECT
public:
    StoreSwitch(Shift& shift, ApiRunner& runner, QObject* parent);

    // Reads the state; nothing changes when the service does not say.
    void fetch();
    // Asks for the opposite of the state as last known; ignored while a
    // change is under way.
    void toggle();

signals:
    // `is_store_open` was set from an answer.
    void changed();
    // A change was asked (true) or answered (false).
    void busy_changed(bool busy);
    // The service did not change the state; its envelope says why.
    void toggle_failed(const Json& envelope);

private:
    Shift& _shift;
    ApiRunner& _runner;
    bool _busy = false;
};
