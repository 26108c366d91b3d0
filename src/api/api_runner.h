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
// to back) and the printer. The three service lanes each have a client of
// their own; the clients share the signed-in session's cookies through
// libcurl's share interface, so that a sign-in on one is seen by all. A
// lane's thread and client start at the lane's first request.
//
// A result reaches its continuation only while the context object given with
// the request is alive. Destroying the runner aborts the transfers and waits
// under way, and drops the answers not yet delivered.
class ApiRunner : public QObject {
    Q_OBJECT
public:
    enum class Lane { Poll, Print, Action, Device };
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
    void call(Lane lane, QObject* context, Job job, Done done);
    // Queues `work` on the printer lane; same delivery as call().
    void run(QObject* context, Work work, Done done);

    // Signs in again on the action lane with the signed-in client, after
    // forgetting the lost session's cookies. The password lives in the job
    // only and is gone once the job has run.
    void sign_in(QObject* context, const QString& email, const QString& password, Done done);

    // Requests queued or running whose result has not been delivered yet.
    int pending(Lane lane) const;
    bool is_idle() const;

    // Whether a request of the session was sent to the sign-in page (or
    // answered 401/419) since the last successful sign-in.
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
                bool is_sign_in);
    void _deliver(Lane lane, const QPointer<QObject>& context, const Done& done, const Json& result,
                  bool lost, bool is_sign_in);

    std::shared_ptr<ApiClient> _client;
    std::shared_ptr<std::atomic_bool> _abort;
    std::shared_ptr<Mailbox> _mailbox;
    std::array<std::shared_ptr<Worker>, 4> _workers;
    std::array<int, 4> _pending{};
    bool _session_lost = false;
};
