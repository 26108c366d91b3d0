// Resident memory of the board against a scripted order service on loopback
// (in a process of its own, so that the figures are the window's alone): a
// bare dialog, the main window with no order, then with 50 and with 300
// active orders, each card as it is built now (no style sheet over the cards)
// and as it was (style sheets over the whole board, the cards' sheet shared by
// each column), and built now with every order paid (each card with its
// "PAGO" badge). Each figure is a fresh process, so that one measurement's
// freed memory never hides another's; the figure is the resident size once
// the board is filled, aged and painted.
//
//   ./bench_card_memory [--runs=3]
//   ./bench_card_memory --child=now:300     one measurement, printed alone

#include "support/board_bench.h"

#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/common/styles.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Unpaid, or every one paid (each card then shows its "PAGO" badge).
Json active_orders(int count, bool paid) {
    static const char* statuses[] = {"pending", "accepted", "preparation", "ready", "delivery"};
    Json list = Json::array();
    for (int i = count - 1; i >= 0; --i) {
        Json record = order_record(5000 + i, statuses[i % 5], "pix", "Cliente " + std::to_string(i));
        if (paid) record["payment_status"] = "paid";
        list.push_back(record);
    }
    return list;
}

// The board as it was drawn: style sheets on the window, the board's scroll
// area, every column (with the cards' sheet, shared by the column's cards)
// and its scroll area; set before the first fill, as they were.
void board_as_before(MainWindow& window) {
    window.setStyleSheet(MainWindow::main_style());
    if (auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("board-scroll")))
        scroll->setStyleSheet(QStringLiteral("QScrollArea#board-scroll { background: transparent; border: none; }"
                                             "QWidget#board { background: transparent; }") +
                              styles::dark_scroll_bars());
    for (KanbanColumn* column : std::as_const(window.frame().columns)) {
        column->setStyleSheet(column->_get_column_style() + OrderCard::style_sheet());
        column->scroll_area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }") +
                                           styles::dark_scroll_bars());
    }
}

int child(int argc, char** argv, const std::string& mode, int orders) {
    // The shop first, while this process has no thread to lose in the fork;
    // its orders are made on its side alone.
    const auto shop = mode == "bare" ? nullptr
                                     : std::make_unique<board_bench::ShopApart>(
                                           [orders, paid = mode == "paid"](BoardShop& s) {
                                               s.set_board(active_orders(orders, paid));
                                           });
    board_bench::Process process(shop ? shop->base_url() : std::string("http://127.0.0.1:9"));
    QApplication app(argc, argv);
    if (mode == "bare") {
        QDialog dialog;
        dialog.resize(400, 300);
        dialog.show();
        board_bench::settle();
        board_bench::settle();
        std::printf("%ld\n", board_bench::rss_kib());
        std::fflush(stdout);
        std::_Exit(0);
    }
    const auto window = board_bench::open_window();
    if (mode == "before") board_as_before(*window);
    board_bench::poll(*window);
    // The whole fill, over its turns, then the ages and the paint.
    while (!window->is_idle() || window->board_fill().under_way()) {
        board_bench::settle();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    window->refresh_ages();
    for (int i = 0; i < 5; ++i) board_bench::settle();
    window->grab();
    long cards = 0;
    for (KanbanColumn* column : std::as_const(window->frame().columns)) cards += column->cards.size();
    if (cards != orders) std::fprintf(stderr, "only %ld cards for %d orders\n", cards, orders);
    std::printf("%ld\n", board_bench::rss_kib());
    // Nothing of the teardown is measured: the shop's kept-alive connection
    // would hold the exit for a minute.
    std::fflush(stdout);
    std::_Exit(0);
}

long measure(const char* self, const std::string& what) {
    const std::string command = std::string("'") + self + "' --child=" + what;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    long kib = -1;
    if (std::fscanf(pipe, "%ld", &kib) != 1) kib = -1;
    pclose(pipe);
    return kib;
}

struct Figure {
    long min, median, max;
};

Figure figure(std::vector<long> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void print_row(const char* label, const Figure& f) {
    std::printf("%-34s %9.1f %9.1f %9.1f\n", label, f.min / 1024.0, f.median / 1024.0, f.max / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--child=", 8) == 0) {
            const std::string spec = argv[i] + 8;
            const auto colon = spec.find(':');
            const int orders = colon == std::string::npos ? 0 : std::atoi(spec.c_str() + colon + 1);
            return child(argc, argv, spec.substr(0, colon), orders);
        }
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
    }

    struct Case {
        const char* label;
        const char* spec;
        std::vector<long> kib;
    };
    std::vector<Case> cases = {
        {"bare dialog", "bare", {}},
        {"board, 50 orders, as before", "before:50", {}},
        {"board, 300 orders, as before", "before:300", {}},
        {"board, no order, now", "now:0", {}},
        {"board, 50 orders, now", "now:50", {}},
        {"board, 300 orders, now", "now:300", {}},
        {"board, 50 paid orders, now", "paid:50", {}},
        {"board, 300 paid orders, now", "paid:300", {}},
    };
    // Interleaved, so that a slow spell of the machine touches every case.
    for (int run = 0; run < runs; ++run)
        for (Case& c : cases) c.kib.push_back(measure(argv[0], c.spec));

    std::printf("resident memory, MB (%d runs)         min    median       max\n", runs);
    for (const Case& c : cases) print_row(c.label, figure(c.kib));
    struct PerCard {
        const char* mode;
        std::size_t at50, at300;
    };
    for (const PerCard& p : {PerCard{"as before", 1, 2}, PerCard{"now", 4, 5}, PerCard{"now, paid", 6, 7}}) {
        const char* mode = p.mode;
        const Case& at50 = cases[p.at50];
        const Case& at300 = cases[p.at300];
        std::vector<long> per_card;
        for (int run = 0; run < runs; ++run) per_card.push_back((at300.kib[run] - at50.kib[run]) * 1024 / 250);
        const Figure f = figure(per_card);
        std::printf("cost per card, %-9s KB       %9.1f %9.1f %9.1f\n", mode, f.min / 1024.0,
                    f.median / 1024.0, f.max / 1024.0);
    }
    return 0;
}
