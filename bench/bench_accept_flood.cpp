// A flood of automatic acceptances: one order list of 10,000 pending cash
// orders from the scripted service on loopback, automatic acceptance on. Prints
// the resident memory before, at its highest while the acceptances go out,
// and after the last one; the most requests waiting in the action lane; how
// long the 10,000 acceptances took.
//
//   ./bench_accept_flood [--orders N] [--cards]
//
// --cards lets the board build its cards meanwhile (minutes for 10,000); by
// default the fill is held, so that the figures are those of the orders and
// the acceptances alone.

#include "support/board_bench.h"

#include "api/api_runner.h"
#include "ui/board/board_fill.h"
#include "ui/shift/auto_accept_queue.h"
#include "ui/shift/board_poll.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

} // namespace

int main(int argc, char** argv) {
    int orders = 10000;
    bool cards = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--orders") == 0 && i + 1 < argc) orders = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--cards") == 0) cards = true;
    }
    board_bench::Process process;
    QApplication app(argc, argv);
    auto window = board_bench::open_window();
    window->frame().auto_accept_checkbox->setChecked(true);
    if (!cards) window->board_fill().hold(true);

    Json list = Json::array();
    for (int id = 1; id <= orders; ++id) list.push_back(order_record(id, "pending", "money"));
    process.shop.set_orders(list);
    list = Json();
    const long before = status_kb("VmRSS");

    AutoAcceptQueue& queue = window->board_poll().accept_queue();
    QElapsedTimer clock;
    clock.start();
    window->board_poll().poll();
    long highest = before;
    int most_in_lane = 0;
    while (window->board_poll().in_flight() || queue.waiting() > 0 || queue.in_flight() > 0 ||
           !window->runner().is_idle()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        highest = std::max(highest, status_kb("VmRSS"));
        most_in_lane = std::max(most_in_lane, window->runner().pending(ApiRunner::Lane::Action));
    }
    const qint64 took_ms = clock.elapsed();
    board_bench::settle();
    const long after = status_kb("VmRSS");
    const std::size_t posts = process.shop.requests_to("/tenant/orders/update-api").size();

    std::printf("orders in the list:           %d%s\n", orders, cards ? " (cards built)" : " (board fill held)");
    std::printf("acceptances sent:             %zu in %.1f s\n", posts, static_cast<double>(took_ms) / 1000.0);
    std::printf("most requests in action lane: %d (queue bound %d)\n", most_in_lane, AutoAcceptQueue::MAX_IN_FLIGHT);
    std::printf("resident memory before:       %.1f MB\n", mb(before));
    std::printf("resident memory at its most:  %.1f MB\n", mb(highest));
    std::printf("resident memory after:        %.1f MB\n", mb(after));
    // The window's connections close with it; the shop then stops at once.
    window.reset();
    process.shop.stop();
    return 0;
}
