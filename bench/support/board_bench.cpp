#include "board_bench.h"

#include "api/client.h"

#include <QCoreApplication>
#include <QTimer>

#include <fstream>

namespace board_bench {

Process::Process() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KORVANA_SOURCE_DIR "/tests/data/offscreen-screen.json");
    qputenv("TMPDIR", scratch.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (scratch.path() + "/data").toUtf8());
    prepare_board_process(shop);
}

long rss_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

std::unique_ptr<MainWindow> open_window() {
    auto window = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
    window->board_poll().timer()->stop();
    window->board_poll().first_timer()->stop();
    window->auto_print().timer()->stop();
    window->show();
    settle();
    return window;
}

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void poll(MainWindow& window) {
    window.board_poll().poll();
    while (!window.is_idle()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace board_bench
