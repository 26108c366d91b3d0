// A busy night on the board, against a scripted order service on loopback:
// a poll of 300 active orders (the order list, then every status column page
// by page) against a poll of 50, both with nothing changed; the widgets an
// unchanged poll builds and the paint events it causes in the columns.
//
//   ./bench_busy_board
//   valgrind --tool=callgrind --toggle-collect='*poll_unchanged_now*'
//       --toggle-collect='*ApiClient::fetch_orders*' --toggle-collect='*board::fetch_complete_board*'
//       ./bench_busy_board --callgrind=now:50
//   (before:50 with '*poll_unchanged_as_before*' instead of the first; reread:N
//   with '*poll_unchanged_rereading*' for every record read again). Callgrind
//   collects per thread: the first names the UI thread's share, the other two
//   the poll lane's requests and reading.
//
// "as before" replays the two things an unchanged poll used to do besides:
// every column re-enabled its updates (which repaints each visible card) and
// the status line had its style sheet set again.

#include "support/board_bench.h"

#include "api/client.h"
#include "ui/board/kanban_column.h"
#include "ui/main_window.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_keyboard.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"
#include "ui/board/order_card.h"
#include "utils/constants.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

BoardShop* g_shop = nullptr;
MainWindow* g_window = nullptr;

// `count` active orders over the five active statuses, newest first, as the
// service lists them.
Json active_orders(int count) {
    static const char* statuses[] = {"pending", "accepted", "preparation", "ready", "delivery"};
    Json list = Json::array();
    for (int i = count - 1; i >= 0; --i)
        list.push_back(order_record(5000 + i, statuses[i % 5], "pix", "Cliente " + std::to_string(i)));
    return list;
}

// Widgets created anywhere, and paint events that reach a column or anything in it.
class Watch : public QObject {
public:
    Watch() { qApp->installEventFilter(this); }
    ~Watch() override { qApp->removeEventFilter(this); }
    long widgets = 0;
    long paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                ++widgets;
        } else if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget())
                if (qobject_cast<KanbanColumn*>(w)) {
                    ++paints;
                    break;
                }
        }
        return false;
    }
};

using board_bench::settle;

void poll_now() { board_bench::poll(*g_window); }

void load_board(int count) {
    g_shop->set_board(active_orders(count));
    poll_now();
    settle();
}

[[gnu::noinline]] void poll_unchanged_now() {
    poll_now();
    settle();
}

[[gnu::noinline]] void poll_unchanged_as_before() {
    poll_now();
    for (KanbanColumn* column : std::as_const(g_window->frame().columns)) {
        column->cards_widget->setUpdatesEnabled(false);
        column->cards_widget->setUpdatesEnabled(true);
    }
    g_window->frame().status_label->setStyleSheet(g_window->frame().status_label->styleSheet() + QStringLiteral(" "));
    settle();
}

// As an unchanged poll was before records kept their Orders and the server
// time was read by hand: the map forgets the records' texts, so every record
// is read again, and every card's time goes through the pattern once more, as
// the ages' refresh did.
[[gnu::noinline]] void poll_unchanged_rereading() {
    board::OrderMap plain;
    for (const OrderPtr& order : g_window->shift().orders.in_order()) plain.insert(order);
    g_window->shift().orders = plain;
    poll_now();
    static const QRegularExpression pattern(board::SERVER_TIME_PATTERN());
    int sum = 0;
    for (KanbanColumn* column : std::as_const(g_window->frame().columns))
        for (OrderCard* card : column->cards_in_layout_order()) {
            const auto m = pattern.match(text_or_empty(card->order->created_at));
            for (int i = 1; i <= 6; ++i) sum += m.captured(i).toInt();
        }
    benchmark::DoNotOptimize(sum);
    settle();
}

void run_unchanged(benchmark::State& state, void (*poll)()) {
    load_board(static_cast<int>(state.range(0)));
    Watch watch;
    for (auto _ : state) poll();
    state.counters["widgets_built_per_poll"] =
        benchmark::Counter(static_cast<double>(watch.widgets), benchmark::Counter::kAvgIterations);
    state.counters["board_paints_per_poll"] =
        benchmark::Counter(static_cast<double>(watch.paints), benchmark::Counter::kAvgIterations);
    long cards = 0;
    for (KanbanColumn* column : std::as_const(g_window->frame().columns)) cards += column->cards.size();
    state.counters["cards"] = static_cast<double>(cards);
}

void BM_PollUnchanged(benchmark::State& state) { run_unchanged(state, poll_unchanged_now); }
// 49 orders: one request, as every poll below the list's limit (and every
// poll before the board was completed from the columns); 50: the list came
// back full, so the five columns are read too (one page each); 300: the list
// and fifteen pages.
BENCHMARK(BM_PollUnchanged)->Arg(49)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_PollUnchanged_AsBefore(benchmark::State& state) { run_unchanged(state, poll_unchanged_as_before); }
BENCHMARK(BM_PollUnchanged_AsBefore)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_PollUnchanged_Rereading(benchmark::State& state) { run_unchanged(state, poll_unchanged_rereading); }
BENCHMARK(BM_PollUnchanged_Rereading)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    board_bench::Process process;
    g_shop = &process.shop;

    QApplication app(argc, argv);
    const auto window = board_bench::open_window();
    g_window = window.get();

    // --callgrind=now:N or before:N: ten unchanged polls of N orders and
    // nothing else.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--callgrind=", 12) != 0) continue;
        const char* mode = argv[i] + 12;
        const bool before = std::strncmp(mode, "before", 6) == 0;
        const bool rereading = std::strncmp(mode, "reread", 6) == 0;
        const char* colon = std::strchr(mode, ':');
        const int orders = colon ? std::atoi(colon + 1) : 50;
        load_board(orders);
        // Outside the count: the first paint of the board after it filled.
        g_window->board_poll().poll();
        settle();
        for (int k = 0; k < 10; ++k)
            rereading ? poll_unchanged_rereading() : before ? poll_unchanged_as_before() : poll_unchanged_now();
        std::printf("10 unchanged polls of %d orders (%s)\n", orders,
                    rereading ? "rereading" : before ? "as before" : "now");
        process.shop.stop();
        return 0;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    process.shop.stop();
    return 0;
}
