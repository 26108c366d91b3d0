/*
 * Hands out waiting order ids, first come, first served. New eligibility, new ids, a resume and
 * each finished request all lead to _pump(), which sends until the limit, the hold or an empty
 * queue stops it.
 */
#include "ui/shift/auto_accept_queue.h"

#include "utils/logging.h"

#include <algorithm>

AutoAcceptQueue::AutoAcceptQueue(Send send, Hold hold) : _send(std::move(send)), _hold(std::move(hold)) {}

void AutoAcceptQueue::set_eligible(std::unordered_set<qint64> ids) {
    _eligible = std::move(ids);
    _pump();
}

void AutoAcceptQueue::add(const std::vector<qint64>& ids) {
    for (const qint64 id : ids)
        if (_waiting_ids.insert(id).second) _waiting.push_back(id);
    _pump();
}

void AutoAcceptQueue::resume() { _pump(); }

void AutoAcceptQueue::_pump() {
    // A request that ends at once calls back in here: the loop below goes on.
    if (_pumping) return;
    _pumping = true;
    while (_in_flight < MAX_IN_FLIGHT && !_waiting.empty() && !(_hold && _hold())) {
        const qint64 id = _waiting.front();
        _waiting.pop_front();
        // Forgotten here, so a later add() can queue the id again.
        _waiting_ids.erase(id);
        if (!_eligible.count(id)) {
            ++_skipped;
            qCInfo(lcMainWindow, "Pedido #%lld não é mais aceito automaticamente: já não está pendente",
                   static_cast<long long>(id));
            continue;
        }
        // Counted before sending, because the callback may run inside _send.
        ++_in_flight;
        _peak = std::max(_peak, _in_flight);
        _send(id, [this] {
            --_in_flight;
            _pump();
        });
    }
    _pumping = false;
}
