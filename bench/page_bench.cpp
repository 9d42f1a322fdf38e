// The work of one map request without the HTTP layer: open the token, look the cell up
// (in the bundled sample) and render the page. With CELLSPOT_BENCH_DB and
// CELLSPOT_BENCH_ROWS (see lookup_bench.cpp), also whole pages with their neighbouring
// cells on a large database.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

#include "core/authcode.h"
#include "core/escape.h"
#include "core/utf8.h"
#include "nearby/nearby_request.h"
#include "service/lookup_pool.h"
#include "service/map_page.h"
#include "service/map_request.h"
#include "synthetic_cells.h"

namespace cellspot::service {
namespace {

// Times the steps behind a map page apart and together: reading the request, rendering it, lookup
// with rendering, and whole pages with neighbours on a large database. They all start from
// sampleQuery, whose token is sealed with this key, so readMapRequest has to be given the same
// one. The last benchmark swaps random known cells into that request and keeps its own latencies
// for the percentiles.
constexpr std::u16string_view kKey = u"abcdefg1234";

// Runs the encoding side of what readMapRequest undoes: the token is encrypted, escaped and turned
// to UTF-8 before it goes into the query. BM_ReadMapRequest calls this before its loop, so only
// the reading is timed.
std::string sampleQuery() {
    const std::u16string token =
        uc_authcode(u"12345,4321,1,ea09bb364ef1bffd889e76b7a59035fc,0", kEncodeOperation, kKey);
    return "p=" + toUtf8(Enscape(token)) + "&t7.5";
}

void BM_ReadMapRequest(benchmark::State& state) {
    const std::string query = sampleQuery();
    for (auto _ : state) {
        benchmark::DoNotOptimize(readMapRequest(query, kKey));
    }
}
BENCHMARK(BM_ReadMapRequest);

void BM_LookupAndRender(benchmark::State& state) {
    LookupPool pool("/nonexistent/cells.sqlite");
    // std::get throws if the sample was not read as a MapRequest, so a broken sample stops the run
    // and no error path gets timed.
    const auto request = std::get<MapRequest>(readMapRequest(sampleQuery(), kKey));
    const TileSource tiles = parseTileSource(kDefaultTiles);
    for (auto _ : state) {
        // The empty braces stand for no neighbours, so their cost shows only in
        // BM_PageWithNeighbours.
        benchmark::DoNotOptimize(
            lookupPage(request, pool.findWithSites(request.query, celldb::kDefaultGnbBits), {},
                       {.tiles = tiles, .databasePath = "db"}));
    }
}
BENCHMARK(BM_LookupAndRender);

void BM_Render(benchmark::State& state) {
    LookupPool pool("/nonexistent/cells.sqlite");
    const auto request = std::get<MapRequest>(readMapRequest(sampleQuery(), kKey));
    const TileSource tiles = parseTileSource(kDefaultTiles);
    // Looked up once before the loop, which leaves only the rendering to time. This is find, while
    // BM_LookupAndRender calls findWithSites, so the gap between the two benchmarks includes the
    // site search.
    const LookupPool::Answer answer = pool.find(request.query);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            lookupPage(request, answer, {}, {.tiles = tiles, .databasePath = "db"}));
    }
}
BENCHMARK(BM_Render);

// Lookup, neighbours and page for random known cells: dense areas are picked most often,
// as the dump holds most of its cells there.
void BM_PageWithNeighbours(benchmark::State& state) {
    const char* path = std::getenv("CELLSPOT_BENCH_DB");
    const char* rowsText = std::getenv("CELLSPOT_BENCH_ROWS");
    if (path == nullptr || rowsText == nullptr) {
        state.SkipWithError("set CELLSPOT_BENCH_DB and CELLSPOT_BENCH_ROWS");
        return;
    }
    LookupPool pool(path);
    const auto request = std::get<MapRequest>(readMapRequest(sampleQuery(), kKey));
    const TileSource tiles = parseTileSource(kDefaultTiles);
    std::mt19937_64 generator(13);
    // The range ends at rows - 1 because synthetic cells are numbered from 0. The row count must
    // be at least 1, or the unsigned subtraction wraps.
    std::uniform_int_distribution<std::uint64_t> pick(0, std::strtoull(rowsText, nullptr, 10) - 1);
    std::vector<double> latencies;
    double neighbours = 0;
    for (auto _ : state) {
        const bench::SyntheticCell cell = bench::syntheticCell(pick(generator));
        // Only the query is replaced, and the rest of the sample request serves for each page.
        MapRequest asked = request;
        asked.query = {celldb::kChinaMcc, cell.net, cell.area, cell.cell};
        const auto start = std::chrono::steady_clock::now();
        const LookupPool::Answer answer = pool.findWithSites(asked.query, celldb::kDefaultGnbBits);
        const auto around = nearby::neighboursOfLookup(asked.query, answer.result);
        // When the lookup gives nothing to search around, the neighbour search is skipped and the
        // page is drawn with an empty result, which counts as 0 in the neighbours average.
        const nearby::NearbyResult found = around ? pool.nearby(*around) : nearby::NearbyResult{};
        benchmark::DoNotOptimize(
            lookupPage(asked, answer, found, {.tiles = tiles, .databasePath = "db"}));
        // The time runs from the lookup to the finished page, without drawing the random cell or
        // copying the request.
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        neighbours += static_cast<double>(found.cells.size());
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    // With 5'000 pages this is index 4'950 of the sorted latencies, so 49 pages were slower or
    // equal.
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["worst_ms"] = latencies.back();
    state.counters["neighbours"] = neighbours / static_cast<double>(latencies.size());
}
BENCHMARK(BM_PageWithNeighbours)->Iterations(5'000);

}  // namespace
}  // namespace cellspot::service
