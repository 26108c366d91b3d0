// From an acceptance's answer to the order's job handed to the spooler: the
// real window (offscreen) against the in-process sandbox shop and a private
// CUPS scheduler, the print timer running at its 5 s period.
//   Here:      "Aceitar" on the card; a print poll runs right after the
//              acceptance's answer.
//   Elsewhere: another station accepts the order; this one hears of it at
//              its next timed print poll, the only path there was before.
// Each path accepts kOrders orders, each after a pause that steps through
// one timer period, so that the acceptances fall all over the timer's cycle.
// Reported: the median (as the time) and the max, in milliseconds.
//
//   QT_QPA_PLATFORM=offscreen ./bench_print_latency

#include "../tests/support/cups_fixture.h"

#include "api/client.h"
#include "sandbox_server.h"
#include "services/print_ledger.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/main_window.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "utils/constants.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

const char* const EMAIL = "bench@korvana.local";
const char* const PASSWORD = "bench-print-1";
const QString QUEUE = QStringLiteral("bench-80mm");
constexpr int kOrders = 8;

sandbox::SandboxServer* g_server = nullptr;
MainWindow* g_window = nullptr;
std::shared_ptr<ApiClient> g_other_station;

using Clock = std::chrono::steady_clock;

bool spin_until(const std::function<bool()>& done, int at_most_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > at_most_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

void pause_ms(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool handed_over(qint64 id) {
    return g_window->shift().print_ledger.action_for(id) != PrintLedger::Action::Print;
}

OrderCard* card_of(qint64 id) {
    for (KanbanColumn* column : std::as_const(g_window->frame().columns))
        if (OrderCard* c = column->cards.value(id)) return c;
    return nullptr;
}

struct Figures {
    double median_ms = 0;
    double max_ms = 0;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    return {n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2, ms.back()};
}

// One order accepted by `accept`, which returns once the acceptance's answer
// is in and when that was; then the time until its job is handed over.
double one_order(const std::function<Clock::time_point(qint64)>& accept) {
    const qint64 id = g_server->add_order(Json{{"status", "pending"}, {"payment_method", "pix"},
                                               {"is_scheduled", false}})["id"].get<qint64>();
    std::optional<Clock::time_point> out;
    const auto watch = QObject::connect(&g_window->print_status(), &PrintStatus::changed, [&] {
        if (!out && handed_over(id)) out = Clock::now();
    });
    const Clock::time_point answered = accept(id);
    spin_until([&] { return out.has_value(); }, 20000);
    QObject::disconnect(watch);
    if (!out) return 20000;
    return std::chrono::duration<double, std::milli>(*out - answered).count();
}

Clock::time_point accept_here(qint64 id) {
    g_window->board_poll().poll();
    spin_until([&] { return card_of(id) && !g_window->board_poll().in_flight(); }, 10000);
    std::optional<Clock::time_point> answered;
    const auto watch = QObject::connect(&g_window->card_actions(), &CardActions::accepted, [&](qint64 accepted) {
        if (accepted == id) answered = Clock::now();
    });
    if (OrderCard* card = card_of(id)) card->status_btn->click();
    spin_until([&] { return answered.has_value(); }, 10000);
    QObject::disconnect(watch);
    return answered.value_or(Clock::now());
}

Clock::time_point accept_elsewhere(qint64 id) {
    std::atomic_bool done{false};
    Clock::time_point answered;
    std::thread station([&] {
        g_other_station->update_order_status(id, QStringLiteral("accepted"));
        answered = Clock::now();
        done = true;
    });
    spin_until([&] { return done.load(); }, 20000);
    station.join();
    return answered;
}

void run_path(benchmark::State& state, const char* name, Clock::time_point (*accept)(qint64)) {
    for (auto _ : state) {
        std::vector<double> ms;
        for (int i = 0; i < kOrders; ++i) {
            pause_ms(i * constants::AUTO_PRINT_INTERVAL_MS / kOrders);
            ms.push_back(one_order(accept));
            spin_until([] { return g_window->is_idle(); }, 20000);
        }
        const Figures f = figures(ms);
        state.SetIterationTime(f.median_ms / 1000.0);
        state.counters["median_ms"] = f.median_ms;
        state.counters["max_ms"] = f.max_ms;
        std::printf("%s: median %.0f ms, max %.0f ms over %d orders\n", name, f.median_ms, f.max_ms, kOrders);
    }
}

void BM_AcceptedHere(benchmark::State& state) { run_path(state, "accepted here", accept_here); }
void BM_AcceptedElsewhere(benchmark::State& state) {
    run_path(state, "accepted elsewhere (timer)", accept_elsewhere);
}

BENCHMARK(BM_AcceptedHere)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcceptedElsewhere)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    qputenv("TMPDIR", scratch.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (scratch.path() + "/data").toUtf8());

    sandbox::Options options;
    options.email = EMAIL;
    options.password = PASSWORD;
    options.seed_orders = false;
    sandbox::SandboxServer server(options);
    if (server.start() <= 0) return 2;
    g_server = &server;
    qputenv("KORVANA_BASE_URL", QByteArray::fromStdString(server.base_url()));
    qputenv("no_proxy", "127.0.0.1");

    CupsFixture cups;
    if (!cups.start() || cups.add_queue(QUEUE).isEmpty()) {
        std::fprintf(stderr, "private CUPS: %s\n", qUtf8Printable(cups.last_error()));
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvana"));
    QApplication::setApplicationName(QStringLiteral("Korvana Ruvara"));
    {
        auto settings = constants::open_settings();
        settings->setValue(constants::KEY_PRINTER_NAME, QUEUE);
        settings->sync();
    }
    auto client = std::make_shared<ApiClient>();
    g_other_station = std::make_shared<ApiClient>();
    for (const auto& c : {client, g_other_station})
        if (!c->login(QString::fromLatin1(EMAIL), QString::fromLatin1(PASSWORD)).value("success", false)) return 2;
    {
        MainWindow window(client);
        // The board polls when the bench says; the print timer runs as in a shift.
        window.board_poll().timer()->stop();
        window.board_poll().first_timer()->stop();
        g_window = &window;
        spin_until([&] { return window.is_idle(); }, 20000);

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_window = nullptr;
    }
    g_other_station.reset();
    server.stop();
    return 0;
}
