// The UI thread's longest stall during one board poll: the largest gap
// between ticks of a 10 ms timer on the UI thread, against a loopback service
// that (a) answers at once, (b) stalls 20 s on every request, (c) refuses
// connections. "blocking" calls the order-list operation on the UI thread (as
// the window once did); "window" is the window's own poll, run by its worker.
// "first fill" is the poll that builds the 50 cards of an empty board, done at
// once (as it once was) and in turns of the event loop: the longest gap and
// the time until the board is complete, median of 5.
//
//   QT_QPA_PLATFORM=offscreen ./bench_ui_stall
//   ./bench_ui_stall --benchmark_filter=Answers   (the quick scenario only)
//   ./bench_ui_stall --benchmark_filter=FirstFill (the first fill only)

#include "../tests/support/board_shop.h"
#include "../tests/support/loopback_server.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/board/board_fill.h"
#include "ui/shift/board_poll.h"
#include "ui/main_window.h"
#include "ui/board/board_keyboard.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"
#include "utils/constants.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// The service on a fixed port, so that stopping it leaves an address that
// refuses connections.
class Service {
public:
    explicit Service(int port) : _port(port) {
        _server.Get("/api/orders/list", [this](const httplib::Request&, httplib::Response& res) {
            if (_stall_ms > 0) {
                std::unique_lock lock(_mutex);
                _cv.wait_for(lock, std::chrono::milliseconds(_stall_ms.load()), [this] { return _stopping; });
            }
            Json list = Json::array();
            for (int i = 0; i < (_empty ? 0 : 50); ++i) list.push_back(order_record(1000 + i, "accepted"));
            res.set_content(Json{{"orders", list}, {"server_time", nullptr}}.dump(), "application/json");
        });
        // A full list is completed from the status columns: nothing more there.
        _server.Get("/api/orders/kanban-column", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Json{{"success", true}, {"orders", Json::array()}, {"has_more", false}}.dump(),
                            "application/json");
        });
        _server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<script>isOpen: true</script>", "text/html");
        });
    }
    ~Service() { stop(); }
    void start() {
        {
            std::lock_guard lock(_mutex);
            _stopping = false;
        }
        _server.bind_to_port("127.0.0.1", _port);
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        if (!_thread.joinable()) return;
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
            _cv.notify_all();
        }
        _server.stop();
        _thread.join();
    }
    void set_stall_ms(int ms) { _stall_ms = ms; }
    void set_empty(bool empty) { _empty = empty; }

private:
    int _port;
    httplib::Server _server;
    std::thread _thread;
    std::atomic<int> _stall_ms{0};
    std::atomic<bool> _empty{false};
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _stopping = false;
};

Service* g_service = nullptr;
MainWindow* g_window = nullptr;

// Runs `start` on the UI thread, then the event loop until `finished`, and
// returns the largest gap between two ticks of a 10 ms timer meanwhile.
template <class Start, class Finished>
double longest_stall_ms(Start start, Finished finished) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    bool started = false;
    QTimer::singleShot(20, [&] {
        start();
        started = true;
    });
    while (!started || !finished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // One more tick after the end, so a stall at the very end is counted.
    const qint64 end = clock.elapsed();
    while (clock.elapsed() < end + 30) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return static_cast<double>(longest);
}

enum Scenario { Answers = 0, Stalls = 1, Refuses = 2 };

void arrange(Scenario scenario) {
    g_service->stop();
    g_service->set_stall_ms(scenario == Stalls ? 20000 : 0);
    if (scenario != Refuses) g_service->start();
}

void BM_Blocking(benchmark::State& state) {
    const auto scenario = static_cast<Scenario>(state.range(0));
    arrange(scenario);
    ApiClient client;
    double stall = 0;
    for (auto _ : state) {
        bool done = false;
        stall = longest_stall_ms([&] { benchmark::DoNotOptimize(client.fetch_orders()); done = true; },
                                 [&] { return done; });
        state.SetIterationTime(stall / 1000.0);
    }
    state.counters["longest_stall_ms"] = stall;
}

// One poll that leaves the board as the service has it: 50 orders, or none.
void poll_to(bool empty) {
    g_service->set_empty(empty);
    g_window->board_poll().poll();
    while (!g_window->is_idle()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    g_service->set_empty(false);
    // The chime of the orders a poll found new plays 200 ms after it.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool poll_done() { return !g_window->board_poll().in_flight() && !g_window->board_fill().under_way(); }

void BM_Window(benchmark::State& state) {
    const auto scenario = static_cast<Scenario>(state.range(0));
    // The board as a shift has it: the orders already on it (the poll that
    // builds the 50 cards from nothing is BM_FirstFill).
    arrange(Answers);
    poll_to(false);
    arrange(scenario);
    double stall = 0;
    for (auto _ : state) {
        stall = longest_stall_ms([] { g_window->board_poll().poll(); }, poll_done);
        state.SetIterationTime(stall / 1000.0);
    }
    state.counters["longest_stall_ms"] = stall;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// Notes when the first answer of the window's worker reaches the UI thread.
class AnswerArrival : public QObject {
public:
    explicit AnswerArrival(QObject* runner) : _runner(runner) { _runner->installEventFilter(this); }
    ~AnswerArrival() override { _runner->removeEventFilter(this); }
    std::optional<qint64> at_ns;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && !at_ns) at_ns = clock.nsecsElapsed();
        return false;
    }

private:
    QObject* _runner;
};

// The poll that builds the 50 cards of an empty board. Argument: 0 builds them
// all at once, 1 as the window does (in turns).
void BM_FirstFill(benchmark::State& state) {
    const bool in_turns = state.range(0) != 0;
    g_window->board_fill().set_at_once_cards(in_turns ? board::FILL_AT_ONCE_CARDS
                                                     : std::numeric_limits<std::size_t>::max());
    arrange(Answers);
    std::vector<double> gaps;
    std::vector<double> completes;
    for (auto _ : state) {
        poll_to(true);
        // From the answer's arrival until the board shows every card, laid
        // out and painted (what the event loop would do next is done at once).
        AnswerArrival answer(&g_window->runner());
        double complete_ms = 0;
        QObject context;
        QObject::connect(&g_window->board_fill(), &BoardFill::finished, &context, [&] {
            for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
            complete_ms = static_cast<double>(answer.clock.nsecsElapsed() - answer.at_ns.value_or(0)) / 1e6;
        });
        const double gap = longest_stall_ms(
            [&] {
                answer.clock.start();
                g_window->board_poll().poll();
            },
            poll_done);
        gaps.push_back(gap);
        completes.push_back(complete_ms);
        state.SetIterationTime(gap / 1000.0);
    }
    g_window->board_fill().set_at_once_cards(board::FILL_AT_ONCE_CARDS);
    state.counters["longest_gap_median_ms"] = median(gaps);
    state.counters["longest_gap_max_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["complete_median_ms"] = median(completes);
}

// Closing a window whose poll is stalled: how long the destruction takes.
void BM_CloseDuringStall(benchmark::State& state) {
    arrange(Stalls);
    double close_ms = 0;
    for (auto _ : state) {
        auto window = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        window->board_poll().timer()->stop();
        window->board_poll().first_timer()->stop();
        window->auto_print().timer()->stop();
        window->board_poll().poll();
        // Let the request reach the service and stall there.
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QElapsedTimer clock;
        clock.start();
        window.reset();
        close_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(close_ms / 1000.0);
    }
    state.counters["close_ms"] = close_ms;
}
BENCHMARK(BM_CloseDuringStall)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arguments: 0 answers at once, 1 stalls 20 s, 2 refuses connections.
BENCHMARK(BM_Blocking)->Arg(Answers)->Arg(Stalls)->Arg(Refuses)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Window)->Arg(Answers)->Arg(Stalls)->Arg(Refuses)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFill)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    qputenv("TMPDIR", scratch.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
    const int port = loopback::closed_port();
    qputenv("KORVANA_BASE_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    Service service(port);
    g_service = &service;
    service.start();

    QApplication app(argc, argv);
    MainWindow window(std::make_shared<ApiClient>());
    window.board_poll().timer()->stop();
    window.board_poll().first_timer()->stop();
    window.auto_print().timer()->stop();
    window.show();
    g_window = &window;
    while (!window.is_idle()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service.stop();
    return 0;
}
