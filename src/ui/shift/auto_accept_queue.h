#pragma once

#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <functional>
#include <unordered_set>
#include <vector>

// The automatic acceptances the board's polls asked for, kept by order id.
// At most MAX_IN_FLIGHT are handed to the service at a time, the next going
// out as one ends, so that a list of thousands of eligible orders costs a
// handful of requests in the lane at any moment, not thousands of prepared
// ones. At its turn an order goes out only while the latest poll still lists
// it as pending and eligible; otherwise it is skipped.
class AutoAcceptQueue {
public:
    static constexpr int MAX_IN_FLIGHT = 4;

    // Sends the acceptance of one order; `finished` is to be called once,
    // when the request has ended, whatever its outcome.
    using Send = std::function<void(qint64 id, std::function<void()> finished)>;
    // Whether nothing may go out now (the session is lost); asked at each turn.
    using Hold = std::function<bool()>;

    AutoAcceptQueue(Send send, Hold hold);

    // The orders the latest poll lists as pending and eligible for automatic
    // acceptance, new or not; the waiting ones outside it are skipped at
    // their turn. Then sends what it can.
    void set_eligible(std::unordered_set<qint64> ids);
    // Queues the ids, in order, after those already waiting (an id already
    // waiting is not queued twice); then sends what it can.
    void add(const std::vector<qint64>& ids);
    // Sends what it can: after a hold has ended.
    void resume();

    int in_flight() const { return _in_flight; }
    std::size_t waiting() const { return _waiting.size(); }
    // The most in flight at once so far.
    int peak_in_flight() const { return _peak; }
    // Orders skipped at their turn so far.
    std::size_t skipped() const { return _skipped; }

private:
    void _pump();

    Send _send;
    Hold _hold;
    std::deque<qint64> _waiting;
    std::unordered_set<qint64> _waiting_ids;
    std::unordered_set<qint64> _eligible;
    int _in_flight = 0;
    int _peak = 0;
    std::size_t _skipped = 0;
    bool _pumping = false;
};
