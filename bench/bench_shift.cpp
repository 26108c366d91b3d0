// A 12-hour shift on the real window against the scripted order service on
// loopback, on a compressed clock: 2,880 board polls (one every 15 s of the
// shift), each followed by the automatic printing's poll, with about 400
// orders arriving over the shift (40 already there at the start), each going
// through the kitchen and leaving: a lunch and a dinner rush of up to about
// 120 active orders, quiet spells of 30 to 40 between them and at the close.
// The automatic printing prints to a capture queue of a private CUPS
// scheduler. The shop runs in a process of its own.
//
// Reported, not asserted: resident memory, what the allocator holds (in use
// and kept free), open file descriptors and threads every shift hour.
// Checked: every accepted order printed exactly once (one job in the capture
// queue and one confirmation each).
//
//   ./bench_shift [--polls=2880]
//   ./bench_shift --plan          the shift's board every half hour, and nothing run

#include "support/board_bench.h"

#include "../tests/support/cups_fixture.h"

#include "ui/main_window.h"

#include <QApplication>
#include <QDir>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

long open_fds() {
    long n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

long threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
    return -1;
}

// One order of the shift: when it arrives and how long each stage lasts, in polls.
struct ShiftOrder {
    int id;
    int arrives;
    int stages[5]; // pending, accepted, preparation, ready, delivery
    bool pickup;
};

const char* const STAGES[] = {"pending", "accepted", "preparation", "ready", "delivery"};

// The stage at poll `tick`, or -1 before it arrives, 5 once it has left.
int stage_at(const ShiftOrder& o, int tick) {
    if (tick < o.arrives) return -1;
    int at = o.arrives;
    for (int s = 0; s < 5; ++s) {
        at += o.stages[s];
        if (tick < at) return s;
    }
    return 5;
}

std::vector<ShiftOrder> plan_shift(int polls) {
    std::mt19937 random(12);
    std::vector<ShiftOrder> orders;
    const auto lasting = [&](int lo, int hi) { return lo + static_cast<int>(random() % (hi - lo + 1)); };
    int id = 90000;
    const auto add = [&](int arrives) {
        ShiftOrder o{id++, arrives, {lasting(2, 8), lasting(20, 60), lasting(120, 360), lasting(20, 80),
                                     lasting(100, 300)},
                     random() % 4 == 0};
        if (o.pickup) o.stages[4] = 0;
        orders.push_back(o);
    };
    // Already on the board when the shift starts, at every stage.
    for (int i = 0; i < 40; ++i) add(-static_cast<int>(random() % 500));
    // About 360 more, faster at lunch and dinner.
    for (int tick = 0; tick < polls; ++tick) {
        const double hour = tick / 240.0;
        const bool rush = (hour > 2 && hour < 4.5) || (hour > 8 && hour < 10.5);
        // Towards the close fewer orders come, and the board empties.
        const int per_thousand = rush ? 245 : hour > 10.5 ? 35 : 75;
        if (static_cast<int>(random() % 1000) < per_thousand) add(tick);
    }
    return orders;
}

Json record_of(const ShiftOrder& o, int stage) {
    Json r = order_record(o.id, STAGES[stage], "money", "Cliente " + std::to_string(o.id));
    if (o.pickup) r["delivery_method"] = "pickup";
    if (stage >= 1) r["accepted_at"] = "2026-01-01 12:01:00";
    return r;
}

Json print_payload(int id) {
    return Json{{"id", id},
                {"customer_name", "Cliente " + std::to_string(id)},
                {"delivery_method", "pickup"},
                {"payment_method", "money"},
                {"payment_formatted", "Dinheiro"},
                {"payment_status", "pending"},
                {"subtotal", 20.0},
                {"total", 20.0},
                {"created_at", "2026-01-01 12:00:00"},
                {"items", Json::array({Json{{"quantity", 1}, {"product_name", "Pastel"}, {"total_price", 20.0}}})}};
}

void wait_idle(MainWindow& window) {
    while (!window.is_idle() || window.board_fill().under_way()) {
        board_bench::settle();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    board_bench::settle();
}

// The shop's side of the shift, in the shop's own process: at each tick it
// counts the confirmations heard since the last one, then lists the board of
// that poll and the orders still waiting for the kitchen.
class ShiftShop {
public:
    explicit ShiftShop(const std::vector<ShiftOrder>& orders) : _orders(orders) {}

    std::string serve(BoardShop& shop, const std::string& line) {
        _count_confirmations(shop);
        if (line == "end") {
            int printed_once = 0, not_once = 0;
            for (int id : _accepted) {
                const auto it = _confirmations.find(id);
                ((it != _confirmations.end() && it->second == 1) ? printed_once : not_once) += 1;
            }
            return std::to_string(_accepted.size()) + " " + std::to_string(printed_once) + " " +
                   std::to_string(not_once);
        }
        const int tick = std::atoi(line.c_str());
        Json active = Json::array();
        Json to_print = Json::array();
        // Newest first, as the service lists them.
        for (auto it = _orders.rbegin(); it != _orders.rend(); ++it) {
            const int stage = stage_at(*it, tick);
            if (stage < 0 || stage > 4) continue;
            active.push_back(record_of(*it, stage));
            if (stage >= 1) {
                _accepted.insert(it->id);
                // Listed for the kitchen until the service hears it printed.
                if (!_confirmations.count(it->id)) to_print.push_back(print_payload(it->id));
            }
        }
        shop.set_board(active);
        shop.set_accepted_answer(Json{{"success", true}, {"orders", to_print}});
        return std::to_string(active.size());
    }

private:
    void _count_confirmations(BoardShop& shop) {
        for (const auto& request : shop.requests_starting("/api/kitchen/mark-printed/"))
            ++_confirmations[std::atoi(request.path.c_str() + std::strlen("/api/kitchen/mark-printed/"))];
        // The shop keeps no log of the whole shift.
        shop.clear_requests();
    }

    std::vector<ShiftOrder> _orders;
    std::set<int> _accepted;          // reached the kitchen during the shift
    std::map<int, int> _confirmations; // per order: the service heard it printed
};

} // namespace

int main(int argc, char** argv) {
    int polls = 2880;
    bool plan_only = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--polls=", 8) == 0) polls = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strcmp(argv[i], "--plan") == 0) plan_only = true;

    const std::vector<ShiftOrder> orders = plan_shift(polls);
    if (plan_only) {
        // The shift's shape alone: the board at every half hour.
        for (int tick = 0; tick <= polls; tick += 120) {
            int active = 0;
            for (const ShiftOrder& o : orders) active += stage_at(o, tick) >= 0 && stage_at(o, tick) <= 4;
            std::printf("%5.1f h  %4d active\n", tick / 240.0, active);
        }
        std::printf("%zu orders\n", orders.size());
        return 0;
    }
    // The shop first, in a process of its own, so that the figures are the
    // program's alone.
    ShiftShop shift_shop(orders);
    board_bench::ShopApart shop({}, [&shift_shop](BoardShop& s, const std::string& line) {
        return shift_shop.serve(s, line);
    });
    board_bench::Process process(shop.base_url());
    QApplication app(argc, argv);

    CupsFixture cups(process.scratch.path() + QStringLiteral("/cups"));
    if (!cups.start() || cups.add_queue(QStringLiteral("cozinha")).isEmpty()) {
        std::fprintf(stderr, "CUPS: %s\n", qPrintable(cups.last_error()));
        return 1;
    }
    {
        auto settings = constants::open_settings();
        settings->setValue(constants::KEY_AUTO_ACCEPT, false);
        settings->sync();
    }
    const auto window = board_bench::open_window();
    window->shift().printer.select_printer(QStringLiteral("cozinha"));

    int most_active = 0, fewest_active = 1 << 30;
    // Besides the resident size, what the allocator holds: in use by live
    // objects, and free but kept (which a growth made of only the latter
    // tells apart from objects that stay).
    std::printf("shift hour  polls  active  RSS MB  in use MB  kept free MB  fds  threads\n");
    const auto report = [&](int tick, int active) {
        const struct mallinfo2 heap = mallinfo2();
        std::printf("%10.1f  %5d  %6d  %6.1f  %9.1f  %12.1f  %3ld  %7ld\n", tick / 240.0, tick, active,
                    board_bench::rss_kib() / 1024.0, (heap.uordblks + heap.hblkhd) / 1048576.0,
                    heap.fordblks / 1048576.0, open_fds(), threads());
        std::fflush(stdout);
    };

    const auto in_use_kib = [] {
        const struct mallinfo2 heap = mallinfo2();
        return static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
    };
    long warm_rss = 0, warm_in_use = 0;
    long first_half_top = 0, second_half_top = 0; // the highest resident size of each half
    int warm_active = 0, last_active = 0;
    for (int tick = 0; tick < polls; ++tick) {
        last_active = std::atoi(shop.ask(std::to_string(tick)).c_str());
        most_active = std::max(most_active, last_active);
        fewest_active = std::min(fewest_active, last_active);

        board_bench::poll(*window);
        window->auto_print().poll();
        wait_idle(*window);

        if (tick == 240) {
            warm_rss = board_bench::rss_kib();
            warm_in_use = in_use_kib();
            warm_active = last_active;
        }
        if (tick % 40 == 0) {
            long& top = tick < polls / 2 ? first_half_top : second_half_top;
            top = std::max(top, board_bench::rss_kib());
        }
        if (tick % 240 == 0) report(tick, last_active);
    }

    // The last confirmations, and the queue's last jobs.
    window->auto_print().poll();
    wait_idle(*window);
    const long end_rss = board_bench::rss_kib();
    const long end_in_use = in_use_kib();
    report(polls, last_active);
    const int jobs = cups.job_count(QStringLiteral("cozinha"));
    const QByteArray captured = cups.captured(QStringLiteral("cozinha"));
    std::size_t accepted = 0;
    int printed_once = 0, not_once = 0;
    std::sscanf(shop.ask("end").c_str(), "%zu %d %d", &accepted, &printed_once, &not_once);

    std::printf("orders over the shift: %zu, active at once: %d to %d\n", orders.size(), fewest_active,
                most_active);
    std::printf("accepted: %zu, confirmed printed once: %d, not once: %d, jobs in the capture queue: %d\n",
                accepted, printed_once, not_once, jobs);
    std::printf("resident memory after the first hour %.2f MB (%d active), at the end %.2f MB (%d active): "
                "growth %.2f MB (%ld KiB)\n",
                warm_rss / 1024.0, warm_active, end_rss / 1024.0, last_active, (end_rss - warm_rss) / 1024.0,
                end_rss - warm_rss);
    std::printf("in use by live objects after the first hour %.1f MB, at the end %.1f MB: growth %.1f MB\n",
                warm_in_use / 1024.0, end_in_use / 1024.0, (end_in_use - warm_in_use) / 1024.0);
    std::printf("highest resident memory, first half %.1f MB, second half %.1f MB\n", first_half_top / 1024.0,
                second_half_top / 1024.0);
    const bool ok = accepted > 0 && not_once == 0 && jobs == static_cast<int>(accepted) && !captured.isEmpty();
    std::printf("every accepted order printed once: %s\n", ok ? "yes" : "NO");
    std::fflush(stdout);
    cups.stop();
    std::_Exit(ok ? 0 : 1);
}
