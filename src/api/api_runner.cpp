#include "api/api_runner.h"

#include "api/client.h"
#include "api/http_session.h"
#include "utils/constants.h"
#include "utils/logging.h"

#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr std::size_t index_of(ApiRunner::Lane lane) { return static_cast<std::size_t>(lane); }

bool holds_lists(const Json& result) {
    if (!result.is_object()) return false;
    for (const auto& member : result)
        if ((member.is_array() || member.is_object()) && !member.empty()) return true;
    return false;
}

// How long closing waits for a print job that cannot be interrupted (a
// spooler or a print program) before leaving its thread to finish alone.
constexpr auto DEVICE_GRACE = std::chrono::milliseconds{500};

} // namespace

// Where the workers post their results: the runner while it lives. A worker
// that outlives it (a print job left running at exit) finds nobody.
struct ApiRunner::Mailbox {
    std::mutex mutex;
    ApiRunner* runner = nullptr;
};

// One lane: a thread, its queue and, on the service lanes, its client.
struct ApiRunner::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended_cv;
    std::deque<std::function<void()>> queue;
    std::deque<std::function<void()>> behind; // automatic requests: after the queue
    bool stop = false;
    bool ended = false;
    std::shared_ptr<ApiClient> client;
    std::thread thread;

    void loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stop || !queue.empty() || !behind.empty(); });
                if (stop)
                    break;
                auto& from = queue.empty() ? behind : queue;
                task = std::move(from.front());
                from.pop_front();
            }
            task();
            task = nullptr; // what the job held (a password) goes now
        }
        std::lock_guard lock(mutex);
        ended = true;
        ended_cv.notify_all();
    }

    // The retry waits of this lane's client: cut short when the lane stops.
    void wait_for(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, wait, [this] { return stop; });
    }
};

ApiRunner::ApiRunner(std::shared_ptr<ApiClient> client, QObject* parent)
    : QObject(parent), _client(std::move(client)), _abort(std::make_shared<std::atomic_bool>(false)),
      _sessions(std::make_shared<std::atomic_int>(0)), _mailbox(std::make_shared<Mailbox>()) {
    // The lanes start at their first request: a runner made for a window that
    // may never use them all costs no threads or handles up front.
    _mailbox->runner = this;
}

ApiRunner::Worker& ApiRunner::_worker(Lane lane) {
    auto& slot = _workers[index_of(lane)];
    if (slot)
        return *slot;
    auto worker = std::make_shared<Worker>();
    if (lane == Lane::Action)
        worker->client = _client;
    else if (lane != Lane::Device)
        worker->client = std::make_shared<ApiClient>();
    if (worker->client) {
        HttpSession& shared = _client->session();
        // Opened before the first lane with a client starts, while the
        // signed-in client is idle on this thread; lanes that start later
        // join it without touching that client's handle.
        shared.open_cookie_share();
        HttpSession& session = worker->client->session();
        if (worker->client != _client)
            session.share_cookies_with(shared);
        session.set_abort_flag(_abort);
        session.watch_session(constants::API().value(QStringLiteral("LOGIN_PAGE")));
        Worker* raw = worker.get();
        session.set_sleeper([raw](std::chrono::milliseconds wait) { raw->wait_for(wait); });
    }
    worker->thread = std::thread([w = worker] { w->loop(); });
    slot = std::move(worker);
    return *slot;
}

ApiRunner::~ApiRunner() {
    // Nothing is delivered from here on; the transfers and waits under way end.
    {
        std::lock_guard lock(_mailbox->mutex);
        _mailbox->runner = nullptr;
    }
    _abort->store(true);
    for (auto& worker : _workers)
        if (worker && worker->client) worker->client->session().interrupt();
    for (auto& worker : _workers) {
        if (!worker)
            continue; // never started
        std::lock_guard lock(worker->mutex);
        worker->stop = true;
        worker->queue.clear();
        worker->behind.clear();
        worker->wake.notify_all();
    }
    for (std::size_t i = 0; i < _workers.size(); ++i) {
        auto& worker = _workers[i];
        if (!worker)
            continue;
        if (static_cast<Lane>(i) == Lane::Device) {
            std::unique_lock lock(worker->mutex);
            const bool ended = worker->ended_cv.wait_for(lock, DEVICE_GRACE, [&] { return worker->ended; });
            lock.unlock();
            if (!ended) {
                qCWarning(lcClient) << "Impressão em andamento deixada terminar sozinha ao fechar";
                worker->thread.detach();
                continue;
            }
        }
        worker->thread.join();
    }
    // The signed-in client outlives the runner: it gets back plain waits and
    // no abort flag.
    HttpSession& shared = _client->session();
    shared.set_abort_flag(nullptr);
    shared.set_sleeper([](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });
}

void ApiRunner::call(Lane lane, QObject* context, Job job, Done done, Priority priority) {
    if (lane == Lane::Device) {
        run(context, [] { return Json{{"success", false}, {"error", "sem cliente"}}; }, std::move(done));
        return;
    }
    _queue(lane, context, [job = std::move(job)](ApiClient* client) { return job(*client); },
           std::move(done), false, priority);
}

void ApiRunner::run(QObject* context, Work work, Done done) {
    _queue(Lane::Device, context, [work = std::move(work)](ApiClient*) { return work(); },
           std::move(done), false, Priority::Operator);
}

void ApiRunner::sign_in(QObject* context, const QString& email, const QString& password, Done done,
                        Jar jar) {
    _queue(Lane::Action, context,
           [email, password, jar, sessions = _sessions](ApiClient* client) {
               if (jar == Jar::Empty) client->session().clear_cookies();
               Json result = client->login(email, password);
               const auto it = result.find("success");
               if (it != result.end() && it->is_boolean() && it->get<bool>()) ++*sessions;
               return result;
           },
           std::move(done), true, Priority::Operator);
}

int ApiRunner::pending(Lane lane) const { return _pending[index_of(lane)]; }

bool ApiRunner::is_idle() const {
    for (int count : _pending)
        if (count > 0)
            return false;
    return true;
}

void ApiRunner::_queue(Lane lane, QObject* context, std::function<Json(ApiClient*)> task, Done done,
                       bool is_sign_in, Priority priority) {
    const std::size_t at = index_of(lane);
    ++_pending[at];
    Worker* worker = &_worker(lane);
    QPointer<QObject> guard(context);
    auto run = [task = std::move(task), done = std::move(done), guard, lane, is_sign_in,
                mailbox = _mailbox, sessions = _sessions, client = worker->client]() mutable {
        const int sent_in_session = sessions->load();
        Json result;
        try {
            result = task(client.get());
        } catch (const std::exception& e) {
            result = Json{{"success", false}, {"error", e.what()}};
        } catch (...) {
            result = Json{{"success", false}, {"error", "erro desconhecido"}};
        }
        const bool lost = client && client->session().take_session_lost();
        task = nullptr;
        std::lock_guard lock(mailbox->mutex);
        if (ApiRunner* runner = mailbox->runner) {
            QMetaObject::invokeMethod(
                runner,
                [runner, lane, guard, done = std::move(done), result = std::move(result), lost,
                 sent_in_session, is_sign_in]() mutable {
                    runner->_deliver(lane, guard, done, result, lost, sent_in_session, is_sign_in);
                },
                Qt::QueuedConnection);
        }
    };
    std::lock_guard lock(worker->mutex);
    (priority == Priority::Automatic ? worker->behind : worker->queue).push_back(std::move(run));
    worker->wake.notify_all();
}

void ApiRunner::_deliver(Lane lane, const QPointer<QObject>& context, const Done& done, Json& result,
                         bool lost, int sent_in_session, bool is_sign_in) {
    const std::size_t at = index_of(lane);
    // A request sent before the last successful sign-in met the old session.
    const bool stale = sent_in_session != _sessions->load();
    if (is_sign_in) {
        const auto it = result.find("success");
        if (it != result.end() && it->is_boolean() && it->get<bool>())
            _session_lost = false;
    } else if (lost && stale) {
        qCInfo(lcClient) << "Resposta de antes do novo login ignorada para a sessão";
    } else if (lost && !_session_lost) {
        _session_lost = true;
        qCWarning(lcClient) << "Sessão perdida: o serviço pediu um novo login";
        emit session_was_lost();
    }
    // Counted down after the continuation, so that a request it queues keeps
    // the runner busy without a gap. The continuation may close the window
    // that owns the runner (a nested event loop runs in message boxes).
    QPointer<ApiRunner> self(this);
    if (context && done)
        done(result);
    if (!self)
        return;
    --_pending[at];
    _release(lane, std::move(result));
}

void ApiRunner::_release(Lane lane, Json result) {
    // A poll's answer holds every record of the board: taking it apart is the
    // lane's work, not the UI thread's. Flat answers go at once.
    if (!holds_lists(result)) return;
    auto& worker = _workers[index_of(lane)];
    if (!worker) return;
    auto held = std::make_shared<Json>(std::move(result));
    std::lock_guard lock(worker->mutex);
    if (worker->stop) return;
    worker->behind.push_back([held = std::move(held)]() mutable { held.reset(); });
    worker->wake.notify_all();
}
