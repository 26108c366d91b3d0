#include <benchmark/benchmark.h>

// Benchmarks are added by the work on this area.
static void BM_Nothing(benchmark::State& state) {
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);
BENCHMARK_MAIN();
