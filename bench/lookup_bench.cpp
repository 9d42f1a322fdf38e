// Lookups per second and their latency on a database made by generate_dump and
// cellspot-cli import: CELLSPOT_BENCH_DB=FILE CELLSPOT_BENCH_ROWS=N cellspot_bench_lookup
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "celldb/cell_lookup.h"

namespace cellspot::celldb {
namespace {

constexpr std::array<std::int64_t, 3> kNets = {0, 1, 11};

std::optional<CellDatabase> openBenchDatabase() {
    const char* path = std::getenv("CELLSPOT_BENCH_DB");
    return path != nullptr ? CellDatabase::openForLookup(path) : std::nullopt;
}

CellQuery queryFor(std::int64_t i) {
    return {kChinaMcc, kNets[i % 3], i / 500, i};
}

void BM_Lookup(benchmark::State& state) {
    const char* rowsText = std::getenv("CELLSPOT_BENCH_ROWS");
    auto database = openBenchDatabase();
    if (!database || rowsText == nullptr) {
        state.SkipWithError("set CELLSPOT_BENCH_DB and CELLSPOT_BENCH_ROWS");
        return;
    }
    CellLookup lookup(*database);
    std::mt19937_64 generator(7);
    std::uniform_int_distribution<std::int64_t> pick(0, std::atoll(rowsText) - 1);
    std::vector<double> latencies;
    std::int64_t found = 0;
    for (auto _ : state) {
        const CellQuery query = queryFor(pick(generator));
        const auto start = std::chrono::steady_clock::now();
        const LookupResult result = lookup.find(query);
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        found += static_cast<std::int64_t>(result.cells.size());
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    state.counters["worst_us"] = latencies.back();
    state.counters["hit_rate"] = static_cast<double>(found) / static_cast<double>(latencies.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lookup)->Iterations(200'000);

void BM_AreaEstimate(benchmark::State& state) {
    auto database = openBenchDatabase();
    if (!database) {
        state.SkipWithError("set CELLSPOT_BENCH_DB to a database");
        return;
    }
    CellLookup lookup(*database);
    std::int64_t area = 0;
    for (auto _ : state) {
        // An unknown cell in a known area: the whole area is read.
        benchmark::DoNotOptimize(lookup.find({kChinaMcc, 0, area++ % 1000, -1}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AreaEstimate);

}  // namespace
}  // namespace cellspot::celldb
