/*
 * Reads and changes the shop's open state through requests answered later in callbacks. Both write
 * the shift's `is_store_open` only after a successful envelope and then emit `changed`, so a
 * failed request leaves the last known state standing. `toggle` also holds `_busy` from the
 * request to its answer, which keeps a second change from starting in between.
 */
#include "ui/shift/store_switch.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/board/board_logic.h"
#include "ui/shift/shift.h"
#include "utils/logging.h"

StoreSwitch::StoreSwitch(Shift& shift, ApiRunner& runner, QObject* parent)
    : QObject(parent), _shift(shift), _runner(runner) {}

void StoreSwitch::fetch() {
    // A read with retries of its own: never in front of the operator's actions.
    _runner.call(ApiRunner::Lane::Confirm, this,
                 [](ApiClient& api) { return api.fetch_store_status(); },
                 [this](const Json& env) {
                     if (!board::envelope_success(env)) return;
                     const auto it = env.find("is_open");
                     _shift.is_store_open = it == env.end() ? true : board::json_flag(*it);
                     emit changed();
                     qCInfo(lcMainWindow, "Status da loja carregado: %s",
                            _shift.is_store_open ? "Aberta" : "Fechada");
                 });
}

void StoreSwitch::toggle() {
    if (_busy) return;
    // The target is fixed before the request and captured by both functions, so what is stored on
    // success is exactly what was asked: an open shop asks for false and stores false.
    const bool wanted = !_shift.is_store_open;
    _busy = true;
    emit busy_changed(true);
    _runner.call(ApiRunner::Lane::Action, this,
                 [wanted](ApiClient& api) { return api.toggle_store(wanted); },
                 [this, wanted](const Json& env) {
                     // Released before the envelope is judged, so that a refused change also ends
                     // the busy state and the operator can try again.
                     _busy = false;
                     emit busy_changed(false);
                     if (!board::envelope_success(env)) {
                         emit toggle_failed(env);
                         return;
                     }
                     _shift.is_store_open = wanted;
                     emit changed();
                 });
}
