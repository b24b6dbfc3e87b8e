// Reading a 50,000-row snappy file of one-minute bars (target: under 50 ms).
#include <benchmark/benchmark.h>

#include "platform/parquet/tarsel_parquet.h"

static void BM_ReadTable50k(benchmark::State& state) {
    for (auto _ : state) {
        auto table = tarsel_parquet::read_table(TARSEL_PARQUET_BENCH_FILE);
        benchmark::DoNotOptimize(table.rows);
    }
}
BENCHMARK(BM_ReadTable50k)->Unit(benchmark::kMillisecond);
