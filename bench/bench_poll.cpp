// The board poll against a scripted order service on loopback, 50 orders:
// (a) nothing changed since the last poll, (b) every status changed; the cost
// of rebuilding one card against a straightforward construction; and the
// resident memory over 100 poll cycles.
//
//   QT_QPA_PLATFORM=offscreen ./bench_poll
//   valgrind --tool=callgrind ./bench_poll --benchmark_filter=Card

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
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>
#include <set>

namespace {

// Both point to objects owned by main, which sets them before anything here runs; they are not to
// be deleted through these pointers.
BoardShop* g_shop = nullptr;
MainWindow* g_window = nullptr;

constexpr int kOrders = 50;

// 50 orders spread over the four columns; `shift` moves every one of them
// to another status.
Json orders_answer(int shift) {
    static const char* statuses[] = {"pending", "accepted", "ready", "delivery", "preparation"};
    Json list = Json::array();
    for (int i = 0; i < kOrders; ++i) {
        // The ids stay 1000 to 1049 whatever the shift, so the board sees the same orders with new
        // statuses. Order 1003 is "delivery" at shift 0, "preparation" at 1 and "pending" at 2;
        // after five shifts every order is back where it began.
        Json r = order_record(1000 + i, statuses[(i + shift) % 5], "pix", "Cliente " + std::to_string(i));
        list.push_back(r);
    }
    return list;
}

// Every descendant of `root`, at whatever depth, but not `root` itself. The addresses serve for
// comparison only and must not be followed later, since a poll may have deleted some of the
// objects.
std::set<QObject*> objects_of(QObject* root) {
    const auto list = root->findChildren<QObject*>();
    return {list.begin(), list.end()};
}

using board_bench::settle;

void poll_now() { board_bench::poll(*g_window); }

// The first poll and the settling fill the board outside the timing, whatever an earlier benchmark
// left on it. The snapshot comes after them, so `objects_built` leaves out the first fill; it is a
// total over all the iterations, not a figure per poll.
void BM_Poll50_NothingChanged(benchmark::State& state) {
    g_shop->set_orders(orders_answer(0));
    poll_now();
    settle();
    const auto before = objects_of(g_window);
    const std::size_t connections_before = g_shop->connections();
    for (auto _ : state) poll_now();
    const auto after = objects_of(g_window);
    std::size_t built = 0;
    for (QObject* o : after)
        if (!before.count(o)) ++built;
    state.counters["objects_built"] = static_cast<double>(built);
    state.counters["new_tcp_connections"] =
        static_cast<double>(g_shop->connections() - connections_before);
}
BENCHMARK(BM_Poll50_NothingChanged)->Unit(benchmark::kMillisecond);

void BM_Poll50_EveryStatusChanged(benchmark::State& state) {
    int shift = 0;
    g_shop->set_orders(orders_answer(shift));
    poll_now();
    settle();
    const std::size_t connections_before = g_shop->connections();
    std::size_t objects = 0;
    for (auto _ : state) {
        // Raised before use, so that even the first iteration differs from the board loaded at
        // shift 0.
        g_shop->set_orders(orders_answer(++shift));
        const auto before = objects_of(g_window);
        poll_now();
        const auto after = objects_of(g_window);
        for (QObject* o : after)
            if (!before.count(o)) ++objects;
        // Timed too: a fill this large shows and styles its cards within its
        // own turns, so the figure runs from the answer to the board shown.
        settle();
    }
    // The count runs over all iterations; kAvgIterations divides it by their number when it is
    // reported.
    state.counters["objects_built_per_poll"] =
        benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kAvgIterations);
    state.counters["new_tcp_connections"] =
        static_cast<double>(g_shop->connections() - connections_before);
}
BENCHMARK(BM_Poll50_EveryStatusChanged)->Unit(benchmark::kMillisecond);

// The order-list request alone, to tell the network's share from the board's.
void BM_FetchOrders50(benchmark::State& state) {
    // Set again here, so that the answer does not depend on which benchmarks ran before or were
    // filtered out.
    g_shop->set_orders(orders_answer(0));
    for (auto _ : state) benchmark::DoNotOptimize(g_window->api_client()->fetch_orders());
}
BENCHMARK(BM_FetchOrders50)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- one card

// A card built the straightforward way: every child made on its own, without
// a parent, with its own style sheet, and only then added to the layout.
QFrame* naive_card(const Order& o) {
    // The card has no parent yet: the caller must put it into a layout or delete it.
    auto* card = new QFrame();
    card->setObjectName("order-card");
    card->setFixedHeight(130);
    card->setStyleSheet("QFrame#order-card { background: #1e293b; border: 1px solid #334155; "
                        "border-radius: 10px; } QFrame#order-card:hover { border-color: #475569; }");
    auto* root = new QVBoxLayout();
    root->setContentsMargins(10, 7, 10, 5);
    root->setSpacing(2);
    auto label = [](const QString& text, const char* style) {
        auto* l = new QLabel();
        l->setText(text);
        l->setStyleSheet(QString::fromLatin1(style));
        return l;
    };
    auto button = [](const QString& text, const char* style) {
        auto* b = new QPushButton();
        b->setText(text);
        b->setFixedHeight(22);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QString::fromLatin1(style));
        return b;
    };
    auto* head = new QHBoxLayout();
    head->addWidget(label(QStringLiteral("#%1").arg(o.id), "color: #f1f5f9; font-size: 12px; font-weight: bold;"));
    head->addWidget(label("PAGO", "background: #064e3b; color: #6ee7b7; padding: 1px 5px; border-radius: 3px; font-size: 8px; font-weight: bold;"));
    head->addStretch();
    head->addWidget(label("12:00", "color: #64748b; font-size: 10px;"));
    root->addLayout(head);
    root->addWidget(label(text_or_empty(o.customer_name), "color: #cbd5e1; font-size: 11px; font-weight: bold;"));
    auto* money = new QHBoxLayout();
    money->addWidget(label("R$ 35,00", "color: #f1f5f9; font-size: 13px; font-weight: bold;"));
    // An empty label is still a widget with a style sheet of its own, so it adds its share to the
    // cost of the card.
    money->addWidget(label("", "color: #818cf8; font-size: 9px; font-weight: bold;"));
    money->addStretch();
    money->addWidget(label("🛵", "color: #6366f1; font-size: 10px; font-weight: bold;"));
    root->addLayout(money);
    root->addWidget(label("", "color: #a78bfa; font-size: 9px;"));
    auto* strip = new QFrame();
    strip->setFixedHeight(28);
    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addWidget(button("Detalhes", "QPushButton { background: #334155; color: #94a3b8; border: none; border-radius: 4px; padding: 2px 7px; font-size: 9px; font-weight: bold; }"));
    actions->addStretch();
    actions->addWidget(button("Pronto", "QPushButton { background: #1e293b; color: #e2e8f0; border: none; border-radius: 4px; padding: 2px 7px; font-size: 9px; font-weight: bold; }"));
    actions->addWidget(button("✕", "QPushButton { background: #1e293b; color: #94a3b8; border: 1px solid #334155; border-radius: 4px; font-size: 9px; } QPushButton:hover { background: #ef4444; color: white; border-color: #ef4444; }"));
    actions->addWidget(button("🖨", "QPushButton { background: #1e293b; color: #94a3b8; border: 1px solid #334155; border-radius: 4px; font-size: 9px; } QPushButton:hover { background: #ef4444; color: white; border-color: #ef4444; }"));
    // Here the buttons get the strip as their parent; until now they belonged to no widget.
    strip->setLayout(actions);
    root->addWidget(strip);
    // Makes the card the parent of the strip and of every label, those in the nested rows
    // included. From here on, deleting the card deletes them all.
    card->setLayout(root);
    return card;
}

// The lookup gives null for a key that is not there, and the callers use the result unchecked, so
// the board must have a column under this key.
KanbanColumn* kitchen() { return g_window->frame().columns.value("kitchen"); }

// One rebuild each, kept out of line so that callgrind can count them alone:
//   valgrind --tool=callgrind --toggle-collect='*rebuild_once*' ./bench_poll --card-rebuilds=200
long g_rebuilds = 0;

// Expects a card for this order in the column and leaves a new one there, so calls can follow one
// another. The old card goes first because cards are kept by order id and both have the same one.
[[gnu::noinline]] void board_rebuild_once(const OrderPtr& order) {
    kitchen()->_remove_card(order->id);
    kitchen()->_add_card(order);
    // Shown and polished (style sheets applied) as on screen; the repaint,
    // the same for both builds, is left out.
    kitchen()->cards.value(order->id)->show();
    // Carries out deletions put off with deleteLater now. No event loop turns between two
    // rebuilds, so they would otherwise pile up, and their cost would be missing from the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ++g_rebuilds;
}

// The card passed in is destroyed before the return, so the caller must go on with the returned
// one.
[[gnu::noinline]] QFrame* straightforward_rebuild_once(QFrame* card, const Order& order) {
    auto* layout = kitchen()->cards_layout;
    layout->removeWidget(card);
    card->hide();
    card->deleteLater();
    card = naive_card(order);
    // Goes in before the layout's last item, which stays behind the cards: with 3 items left after
    // the removal, the new card gets index 2.
    layout->insertWidget(layout->count() - 1, card);
    card->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ++g_rebuilds;
    return card;
}

// Adds the card once beforehand, so that the first rebuild has one to remove, and takes it away
// afterwards, so that the next benchmark finds the column without it. Id 9000 lies outside the
// 1000 to 1049 of the polled orders.
void BM_CardRebuild_Board(benchmark::State& state) {
    auto order = std::make_shared<Order>(Order::from_dict(order_record(9000, "accepted")));
    kitchen()->_add_card(order);
    settle();
    for (auto _ : state) board_rebuild_once(order);
    kitchen()->_remove_card(order->id);
    settle();
}
BENCHMARK(BM_CardRebuild_Board)->Unit(benchmark::kMicrosecond);

void BM_CardRebuild_Straightforward(benchmark::State& state) {
    const Order order = Order::from_dict(order_record(9001, "accepted"));
    auto* layout = kitchen()->cards_layout;
    QFrame* card = naive_card(order);
    layout->insertWidget(layout->count() - 1, card);
    settle();
    for (auto _ : state) card = straightforward_rebuild_once(card, order);
    // This card was put into the layout directly and is not among the column's own cards, so it is
    // taken out and deleted by hand rather than through `_remove_card`.
    layout->removeWidget(card);
    delete card;
    settle();
}
BENCHMARK(BM_CardRebuild_Straightforward)->Unit(benchmark::kMicrosecond);

// Measures from a board already filled, so the first fill is not taken for growth. The reading
// after 10 cycles tells early growth that levels off from growth that goes on with every cycle.
// Shifts 0, 10 and 100 are all multiples of 5, so the three readings are taken with the same
// orders in the same statuses.
void report_memory() {
    int shift = 0;
    g_shop->set_orders(orders_answer(shift));
    poll_now();
    settle();
    const long start = board_bench::rss_kib();
    long at10 = 0;
    for (int cycle = 1; cycle <= 100; ++cycle) {
        // One unchanged and one all-changed poll per cycle.
        poll_now();
        g_shop->set_orders(orders_answer(++shift));
        poll_now();
        settle();
        if (cycle == 10) at10 = board_bench::rss_kib();
    }
    std::printf("RSS over 100 poll cycles (50 orders, every status changed each cycle): "
                "start %ld KiB, after 10 cycles %ld KiB, after 100 cycles %ld KiB\n",
                start, at10, board_bench::rss_kib());
}

} // namespace

int main(int argc, char** argv) {
    board_bench::Process process;
    g_shop = &process.shop;

    QApplication app(argc, argv);
    {
        // Ten of the 50 orders are pending at any shift; automatic acceptance would send requests
        // for them in the middle of the measurements. The setting is written out before the window
        // is opened.
        auto settings = constants::open_settings();
        settings->setValue(constants::KEY_AUTO_ACCEPT, false);
        settings->sync();
    }
    const auto window = board_bench::open_window();
    // The window is declared after the application and the process, so it is destroyed before
    // both.
    g_window = window.get();

    // --card-rebuilds=N: N rebuilds of each kind and nothing else (for callgrind).
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!arg.startsWith("--card-rebuilds=")) continue;
        // 16 is the length of "--card-rebuilds=". Text that is not a number gives 0, and so no
        // rebuilds.
        const int n = arg.mid(16).toInt();
        auto order = std::make_shared<Order>(Order::from_dict(order_record(9000, "accepted")));
        kitchen()->_add_card(order);
        for (int k = 0; k < n; ++k) board_rebuild_once(order);
        const Order plain = Order::from_dict(order_record(9001, "accepted"));
        QFrame* card = naive_card(plain);
        kitchen()->cards_layout->insertWidget(kitchen()->cards_layout->count() - 1, card);
        for (int k = 0; k < n; ++k) card = straightforward_rebuild_once(card, plain);
        // Both kinds share the counter, so N = 200 prints 400.
        std::printf("%ld rebuilds\n", g_rebuilds);
        process.shop.stop();
        return 0;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the benchmarks whatever the filter chose, and loads its own orders, so it needs
    // nothing from them.
    report_memory();
    std::printf("TCP connections accepted by the loopback shop in this run: %zu\n", process.shop.connections());
    process.shop.stop();
    return 0;
}
