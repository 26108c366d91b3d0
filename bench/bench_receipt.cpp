#include "api/models.h"
#include "services/receipt.h"

#include <benchmark/benchmark.h>

namespace {

// A delivery order with `items` lines, each with a variation, a note and two
// add-ons in one group, with accented text so the folding does real work.
Json make_order(int items) {
    Json list = Json::array();
    for (int i = 0; i < items; ++i) {
        list.push_back({{"quantity", 1 + i % 3},
                        {"product_name", "Hambúrguer artesanal nº " + std::to_string(i) + " com queijo"},
                        {"total_price", 25.9 + i},
                        {"variation_name", "Pão brioche"},
                        {"obs", "Sem cebola, por favor; caprichar no molho da casa"},
                        {"addons", Json::array({{{"group", "Extras"}, {"name", "Bacon crocante"}, {"price", 3.5}},
                                                {{"group", "Extras"}, {"name", "Cheddar"}, {"quantity", 2},
                                                 {"price", "2.00"}}})}});
    }
    return {{"id", 4242},
            {"order_number", "A17"},
            {"status", "accepted"},
            {"created_at", "2024-03-05 12:00:00"},
            {"delivery_method", "delivery"},
            {"customer_name", "José da Conceição"},
            {"customer_phone", "(15) 99876-5432"},
            {"delivery_address", R"({"street":"Rua Çanhaçu","number":"12","neighborhood":"Jardim Ipê"})"},
            {"items", list},
            {"subtotal", 1500.0},
            {"delivery_fee", 7},
            {"total", 1507.0},
            {"payment_method", "money"},
            {"payment_formatted", "Dinheiro"},
            {"change_for", 2000}};
}

const Json kStore = {{"name", "Pizzaria Bella Nápoli"}, {"phone", "(15) 3222-1100"}, {"address", "Av. São João, 1500"}};
const QDateTime kNow(QDate(2024, 3, 5), QTime(12, 30, 0));

void BM_BuildReceipt(benchmark::State& state) {
    const Json order = make_order(static_cast<int>(state.range(0)));
    const int width = static_cast<int>(state.range(1));
    qsizetype size = 0;
    for (auto _ : state) {
        const QString text = build_receipt(order, kStore, width, kNow);
        size = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["chars"] = static_cast<double>(size);
}
BENCHMARK(BM_BuildReceipt)
    ->ArgsProduct({{50, 200}, {32, 48}})
    ->Unit(benchmark::kMicrosecond);

// Growth check: time against item count should be linear.
void BM_BuildReceiptGrowth(benchmark::State& state) {
    const Json order = make_order(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(build_receipt(order, kStore, 48, kNow));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildReceiptGrowth)
    ->RangeMultiplier(4)
    ->Range(25, 1600)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

// The layout in a code page (NFC and the table look-up per character) and
// its encoding into the job's bytes, against the ASCII layout above.
void BM_BuildReceiptCodePage(benchmark::State& state) {
    const Json order = make_order(static_cast<int>(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        const QString text = build_receipt(order, kStore, 48, kNow, code_page::CodePage::cp860);
        const std::string bytes = code_page::encode(code_page::CodePage::cp860, text.toStdU16String());
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_BuildReceiptCodePage)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The reprint path: payload from an Order, then the layout.
void BM_ReprintPayload(benchmark::State& state) {
    const Order order = Order::from_dict(make_order(50));
    for (auto _ : state) benchmark::DoNotOptimize(build_receipt(reprint_payload(order), kStore, 48, kNow));
}
BENCHMARK(BM_ReprintPayload)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
