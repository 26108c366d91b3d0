// How long closing takes when nothing answers: the main window with its
// board poll and the shop-state read waiting for a name that never resolves
// (tests/support/hanging_resolver.c, preloaded: the program starts itself
// again with it) and a reprint whose print program never ends. The goal is
// at most 1 s; the `goal_ms` counter stands next to the measured time.

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/main_window.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "utils/constants.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// Looks the counter up at run time, so the program links without the preloaded library. Without
// that library the answer is -1 both before and after, the wait for `before + 2` (1) is never met,
// and the benchmark ends with an error instead of a figure.
int resolutions_waiting() {
    using Waiting = int (*)();
    void* symbol = dlsym(RTLD_DEFAULT, "hanging_resolver_waiting");
    if (!symbol) return -1;
    Waiting waiting = nullptr;
    // Copies the bits because a direct cast from an object pointer to a function pointer is only
    // conditionally supported in C++.
    std::memcpy(&waiting, &symbol, sizeof waiting);
    return waiting();
}

// Handles events while it waits, so that work queued to this thread can go on, and gives up after
// 20 s.
template <class Pred>
bool spin_until(Pred done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QString g_pid_file;

void closing_while_nothing_answers(benchmark::State& state) {
    for (auto _ : state) {
        // A file left by the previous iteration would let the wait below pass before this
        // iteration's print program had started.
        QFile::remove(g_pid_file);
        // A baseline: lookups still waiting from an earlier iteration do not count as this one's.
        // With 2 left over, the wait is for 4.
        const int before = resolutions_waiting();
        auto window = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        // With the timers stopped, the explicit poll below is the only one these could have
        // started.
        for (QTimer* t : {window->board_poll().timer(), window->board_poll().first_timer(),
                          window->auto_print().timer()})
            t->stop();
        window->board_poll().poll();
        window->shift().printer.select_printer(QStringLiteral("cozinha"));
        window->card_actions().reprint(std::make_shared<Order>(Order::from_dict(Json{
            {"id", 7},
            {"status", "accepted"},
            {"items", Json::array({Json{{"product_name", "X"}, {"quantity", 1}, {"total_price", 1}}})},
        })));
        if (!spin_until([&] { return resolutions_waiting() >= before + 2 && QFile::exists(g_pid_file); })) {
            state.SkipWithError("the requests or the print program did not start");
            return;
        }
        // Only the window's destruction is timed; the set-up before it is repeated in each
        // iteration and must stay out of the figure.
        const auto start = std::chrono::steady_clock::now();
        window.reset();
        const auto took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    state.counters["goal_ms"] = 1000;
}
BENCHMARK(closing_while_nothing_answers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The loader reads LD_PRELOAD only when a program starts, hence the exec; the marker variable
// keeps the second start from doing it again.
int main(int argc, char** argv) {
    // Started again with the hanging resolver preloaded, once.
    if (!std::getenv("KORVANA_BENCH_PRELOADED")) {
        ::setenv("KORVANA_BENCH_PRELOADED", "1", 1);
        ::setenv("LD_PRELOAD", KORVANA_HANGING_RESOLVER, 1);
        ::execv("/proc/self/exe", argv);
        return 127;
    }
    ::unsetenv("LD_PRELOAD");
    qputenv("KORVANA_BASE_URL", "http://loja.hangs.test:8080");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    // A print program that never ends, first on PATH.
    const QString bin = home.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    g_pid_file = home.filePath(QStringLiteral("lp.pid"));
    QFile lp(bin + QStringLiteral("/lp"));
    if (lp.open(QIODevice::WriteOnly)) {
        // `exec` keeps the shell's process id, so the id in the file is that of the running
        // `sleep`.
        lp.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 120\n").arg(g_pid_file).toUtf8());
        // Closed before use: Linux refuses to execute a file that is still open for writing.
        lp.close();
    }
    lp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", (bin + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
