// Lookups per second and their latency on a database made by generate_dump and
// cellspot-cli import: CELLSPOT_BENCH_DB=FILE CELLSPOT_BENCH_ROWS=N cellspot_bench_lookup.
// One lookup in ten asks for an unknown cell of a known area, so the figures include
// area estimates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "celldb/cell_lookup.h"
#include "synthetic_cells.h"

namespace cellspot::celldb {
namespace {

// Both benchmarks draw row numbers at random, rebuild each row's key through syntheticCell and
// time CellLookup::find on it. The database must therefore come from the same generator and hold
// at least CELLSPOT_BENCH_ROWS rows, or known cells would be missed. Each latency is kept and
// sorted after the loop for the percentile counters.
constexpr std::int64_t kUnknownCell = -1;

std::optional<CellDatabase> openBenchDatabase() {
    const char* path = std::getenv("CELLSPOT_BENCH_DB");
    // An unset variable and a database that doesn't open both end as an empty optional, which the
    // benchmarks turn into one skip message.
    return path != nullptr ? CellDatabase::openForLookup(path) : std::nullopt;
}

// Network and area are real either way. Only the cell id is swapped for kUnknownCell, which forces
// the lookup past an exact match to the area.
CellQuery queryFor(std::int64_t i, bool knownCell) {
    const bench::SyntheticCell cell = bench::syntheticCell(static_cast<std::uint64_t>(i));
    return {kChinaMcc, cell.net, cell.area, knownCell ? cell.cell : kUnknownCell};
}

void BM_Lookup(benchmark::State& state) {
    const char* rowsText = std::getenv("CELLSPOT_BENCH_ROWS");
    auto database = openBenchDatabase();
    if (!database || rowsText == nullptr) {
        state.SkipWithError("set CELLSPOT_BENCH_DB and CELLSPOT_BENCH_ROWS");
        return;
    }
    // Made once outside the loop, so opening the database and preparing the lookup are not
    // measured.
    CellLookup lookup(*database);
    std::mt19937_64 generator(7);
    std::uniform_int_distribution<std::int64_t> pick(0, std::atoll(rowsText) - 1);
    std::vector<double> latencies;
    std::int64_t found = 0;
    std::int64_t asked = 0;
    for (auto _ : state) {
        // asked is raised before the test, so queries 1 to 9 are known cells and the 10th is not:
        // 20'000 unknown ones in 200'000.
        const CellQuery query = queryFor(pick(generator), ++asked % 10 != 0);
        // The clock starts once the query is built, so these latencies cover find alone, while the
        // library's own time per iteration also includes drawing the key and storing the result.
        const auto start = std::chrono::steady_clock::now();
        const LookupResult result = lookup.find(query);
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        // An area estimate counts as an answer just as an exact cell does.
        found += result.cells.empty() && !result.area ? 0 : 1;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2];
    // With 200'000 sorted latencies this is index 198'000, and the median is index 100'000.
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    state.counters["worst_us"] = latencies.back();
    state.counters["answered"] = static_cast<double>(found) / static_cast<double>(latencies.size());
    state.SetItemsProcessed(state.iterations());
}
// A fixed count keeps the percentiles' sample the same size from run to run and bounds the
// latencies held in memory.
BENCHMARK(BM_Lookup)->Iterations(200'000);

void BM_AreaEstimate(benchmark::State& state) {
    const char* rowsText = std::getenv("CELLSPOT_BENCH_ROWS");
    auto database = openBenchDatabase();
    if (!database || rowsText == nullptr) {
        state.SkipWithError("set CELLSPOT_BENCH_DB and CELLSPOT_BENCH_ROWS");
        return;
    }
    CellLookup lookup(*database);
    std::mt19937_64 generator(11);
    std::uniform_int_distribution<std::int64_t> pick(0, std::atoll(rowsText) - 1);
    std::vector<double> latencies;
    for (auto _ : state) {
        // An unknown cell in a known area: the whole area is read.
        const CellQuery query = queryFor(pick(generator), false);
        const auto start = std::chrono::steady_clock::now();
        // The result is not used afterwards, so it is handed to DoNotOptimize to keep the call
        // from being dropped.
        benchmark::DoNotOptimize(lookup.find(query));
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AreaEstimate)->Iterations(20'000);

}  // namespace
}  // namespace cellspot::celldb
