#pragma once

#include "api/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

class ApiClient;

// Runs the client's blocking operations, and the print jobs, on worker
// threads and hands each result back on the UI thread.
//
// Lanes, one thread each, so that one kind of work never waits behind the
// retries of another: the board poll, the print poll, the operator's actions
// (every write, in the order asked, each write's token read and its POST back
// to back, the automatic acceptances behind the operator's own), the print
// confirmations with the shop-state read, and the printer. The service lanes
// each have a client of their own; the clients share the signed-in session's
// cookies through libcurl's share interface, so that a sign-in on one is seen
// by all. A lane's thread and client start at the lane's first request.
//
// A result reaches its continuation only while the context object given with
// the request is alive. Destroying the runner aborts the transfers and waits
// under way, and drops the answers not yet delivered.
class ApiRunner : public QObject {
    Q_OBJECT
public:
    enum class Lane { Poll, Print, Action, Device, Confirm };
    // Within a lane: what the operator asked goes before every automatic
    // request still queued (a request under way is not interrupted).
    enum class Priority { Operator, Automatic };
    // A sign-in again after a lost session starts from an empty cookie jar;
    // the first sign-in keeps its jar across attempts (the sign-in page's
    // cookie goes with the next attempt).
    enum class Jar { Keep, Empty };
    using Job = std::function<Json(ApiClient&)>;
    using Work = std::function<Json()>;
    using Done = std::function<void(const Json&)>;

    // `client` is the signed-in one; it serves the action lane.
    explicit ApiRunner(std::shared_ptr<ApiClient> client, QObject* parent = nullptr);
    ~ApiRunner() override;
    ApiRunner(const ApiRunner&) = delete;
    ApiRunner& operator=(const ApiRunner&) = delete;

    // Queues `job` on a service lane. `done` runs on the UI thread with the
    // job's envelope, unless `context` is gone by then.
    void call(Lane lane, QObject* context, Job job, Done done, Priority priority = Priority::Operator);
    // Queues `work` on the printer lane; same delivery as call().
    void run(QObject* context, Work work, Done done);

    // Signs in on the action lane with the runner's client; with Jar::Empty
    // the lost session's cookies are forgotten first. The password lives in
    // the job only and is gone once the job has run.
    void sign_in(QObject* context, const QString& email, const QString& password, Done done,
                 Jar jar = Jar::Empty);

    // Requests queued or running whose result has not been delivered yet.
    int pending(Lane lane) const;
    bool is_idle() const;

    // Whether a request of the session was sent to the sign-in page (or
    // answered 401/419) since the last successful sign-in. A request that
    // left before that sign-in and comes back lost says nothing about the
    // new session: it is not counted.
    bool session_lost() const { return _session_lost; }

    std::shared_ptr<ApiClient> client() const { return _client; }

signals:
    // Once per loss, on the UI thread, before the continuation of the
    // request that met it.
    void session_was_lost();

private:
    struct Worker;
    struct Mailbox;

    // The lane's worker, started at its first request.
    Worker& _worker(Lane lane);
    void _queue(Lane lane, QObject* context, std::function<Json(ApiClient*)> task, Done done,
                bool is_sign_in, Priority priority);
    void _deliver(Lane lane, const QPointer<QObject>& context, const Done& done, Json& result,
                  bool lost, int sent_in_session, bool is_sign_in);
    // Hands a delivered result to its lane's thread to be freed there.
    void _release(Lane lane, Json result);

    static constexpr std::size_t LANES = 5;

    std::shared_ptr<ApiClient> _client;
    std::shared_ptr<std::atomic_bool> _abort;
    // Successful sign-ins so far, counted on the worker as each one ends:
    // the session a request was sent in.
    std::shared_ptr<std::atomic_int> _sessions;
    std::shared_ptr<Mailbox> _mailbox;
    std::array<std::shared_ptr<Worker>, LANES> _workers;
    std::array<int, LANES> _pending{};
    bool _session_lost = false;
};
