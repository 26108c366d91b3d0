// Reading hostile input: the token search on 512 KB pages built to make a
// backtracking search crawl, and the answer reader on deep and broken JSON.
#include "api/csrf_search.h"
#include "api/json.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

// Adds whole pieces only, keeping room for the tail, so the result never exceeds `bytes`:
// "csrf_token " (11 characters) into 100 gives 9 pieces, 99 characters. The tail must not be
// longer than `bytes`, or the unsigned subtraction wraps round.
QString repeat(const std::string& piece, std::size_t bytes, const std::string& tail = {}) {
    std::string out;
    while (out.size() + piece.size() <= bytes - tail.size()) out += piece;
    return QString::fromStdString(out + tail);
}

// Built once, on first use, so no benchmark pays for it again within its timed loop. The benchmark
// picks a page by its position here: a page added or removed needs the range in DenseRange changed
// with it.
const std::vector<std::pair<const char*, QString>>& pages() {
    static const std::vector<std::pair<const char*, QString>> list = {
        {"unclosed_meta", repeat("<meta name=\"csrf-token\"", csrf::MAX_SEARCHED,
                                 "<meta name=\"csrf-token\" content=\"real\">")},
        {"meta_without_value", repeat("<meta name='csrf-token' content=", csrf::MAX_SEARCHED)},
        {"names_without_values", repeat("name=\"csrf_token\" ", csrf::MAX_SEARCHED)},
        {"loose_mentions", repeat("csrf_token ", csrf::MAX_SEARCHED)},
        {"spaced_inputs", repeat("<input" + std::string(200, ' '), csrf::MAX_SEARCHED)},
        {"plain_html", repeat("<div class=\"pedido\">Pizza</div>\n", csrf::MAX_SEARCHED)},
    };
    return list;
}

void BM_CsrfSearch(benchmark::State& state) {
    const auto& [name, page] = pages()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(name);
    for (auto _ : state) benchmark::DoNotOptimize(csrf::find_token(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
BENCHMARK(BM_CsrfSearch)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The brackets sit inside an object, an array and another object, so the nesting is `depth` + 3: 9
// levels for 6, and 100003 for 100000.
void BM_ParseDeepAnswer(benchmark::State& state) {
    const std::size_t depth = static_cast<std::size_t>(state.range(0));
    const std::string text = "{\"orders\":[{\"id\":1,\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}]}";
    for (auto _ : state) benchmark::DoNotOptimize(json_read::parse_answer(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseDeepAnswer)->Arg(6)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RepairUtf8(benchmark::State& state) {
    std::string text(1 << 20, 'a');
    // 0xE3 opens a three-byte UTF-8 sequence, but an 'a' follows it, so the text is invalid at
    // exactly one place, halfway through the 1 MiB.
    if (state.range(0)) text[text.size() / 2] = '\xe3';
    for (auto _ : state) benchmark::DoNotOptimize(json_read::repair_utf8(text));
    state.SetLabel(state.range(0) ? "one bad byte" : "valid");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RepairUtf8)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
