// Closing while the network and the printer hang: name resolution that never
// answers (the preloaded support/hanging_resolver.c blocks every host name
// ending in ".hangs.test") and a print program that never ends. Closing must
// not wait for either: the runner ends, the window goes, no print program is
// left running.

#include "support/settle.h"
#include "support/window_test.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/main_window.h"
#include "ui/shift/card_actions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

const char* HANGING_URL = "http://loja.hangs.test:8080";

// How many resolutions the preloaded resolver holds now; -1 without it.
int resolutions_waiting() {
    using Waiting = int (*)();
    void* symbol = dlsym(RTLD_DEFAULT, "hanging_resolver_waiting");
    if (!symbol) return -1;
    Waiting waiting = nullptr;
    std::memcpy(&waiting, &symbol, sizeof waiting);
    return waiting();
}

// Fails the whole run when `close` does not come back: without it a hang
// would only end at the test's time-out, with nothing said.
template <class Close>
void close_within_a_watch(const char* what, Close close) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread watch([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            std::fprintf(stderr, "FALHA: fechar (%s) não terminou\n", what);
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    QElapsedTimer clock;
    clock.start();
    close();
    const qint64 took = clock.elapsed();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_all();
    watch.join();
    // Told, not checked: the time a closing takes is the benchmark's.
    std::printf("%s: fechou em %lld ms\n", what, static_cast<long long>(took));
}

bool process_exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

pid_t read_pid(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return static_cast<pid_t>(file.readAll().trimmed().toLongLong());
}

TEST(ClosingWithAHangingResolver, ThePreloadedResolverHoldsTheServiceName) {
    ASSERT_GE(resolutions_waiting(), 0) << "support/hanging_resolver.c was not preloaded";
    ASSERT_EQ(constants::BASE_URL(), QString::fromLatin1(HANGING_URL));
}

TEST(ClosingWithAHangingResolver, TheRunnerEndsWhileEveryServiceLaneWaitsForAName) {
    const int before = resolutions_waiting();
    auto runner = std::make_unique<ApiRunner>(std::make_shared<ApiClient>());
    QObject context;
    bool answered = false;
    for (auto lane : {ApiRunner::Lane::Poll, ApiRunner::Lane::Print, ApiRunner::Lane::Action,
                      ApiRunner::Lane::Confirm})
        runner->call(lane, &context, [](ApiClient& api) { return api.fetch_orders(); },
                     [&answered](const Json&) { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolutions_waiting() >= before + 4; }, 20000))
        << "the lanes never asked for the name";
    close_within_a_watch("ApiRunner", [&] { runner.reset(); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST(ClosingWithAHangingResolver, TheWindowClosesDuringAPollAndAPrintAndEndsThePrintProgram) {
    window_test::forget_settings_and_prints();
    // An `lp` that never ends, first on PATH; it writes its pid down.
    const QString bin = QDir::tempPath() + QStringLiteral("/closing-bin");
    QDir().mkpath(bin);
    const QString pid_file = QDir::tempPath() + QStringLiteral("/lp.pid");
    QFile::remove(pid_file);
    {
        QFile lp(bin + QStringLiteral("/lp"));
        ASSERT_TRUE(lp.open(QIODevice::WriteOnly));
        lp.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 120\n").arg(pid_file).toUtf8());
        lp.close();
        lp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", (bin + QLatin1Char(':')).toUtf8() + path);

    const int before = resolutions_waiting();
    auto window = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
    window_test::stop_poll_timers(*window);
    window->board_poll().poll();
    window->shift().printer.select_printer(QStringLiteral("cozinha"));
    auto order = std::make_shared<Order>(Order::from_dict(Json{
        {"id", 7},
        {"customer_name", "Ana"},
        {"status", "accepted"},
        {"items", Json::array({Json{{"product_name", "X-Burguer"}, {"quantity", 1}, {"total_price", 30}}})},
    }));
    window->card_actions().reprint(order);
    // The shop's state and the poll wait for the name; lp runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolutions_waiting() >= before + 2 && read_pid(pid_file) > 0; },
                                20000));
    const pid_t lp = read_pid(pid_file);
    ASSERT_TRUE(process_exists(lp));

    close_within_a_watch("MainWindow", [&] { window.reset(); });
    qputenv("PATH", path);
    // The print program was ended and reaped, not left running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !process_exists(lp); }, 5000)) << "lp " << lp << " still runs";
}

} // namespace

int main(int argc, char** argv) {
    // The preloaded resolver stays in this process only: the programs the
    // tests start do not load it.
    ::unsetenv("LD_PRELOAD");
    qputenv("KORVANA_BASE_URL", HANGING_URL);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
