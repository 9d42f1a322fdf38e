// The work of one map request without the HTTP layer: open the token, look the cell up
// (in the bundled sample) and render the page.
#include <benchmark/benchmark.h>

#include "core/authcode.h"
#include "core/escape.h"
#include "core/utf8.h"
#include "service/lookup_pool.h"
#include "service/map_page.h"
#include "service/map_request.h"

namespace cellspot::service {
namespace {

constexpr std::u16string_view kKey = u"abcdefg1234";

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
    const auto request = std::get<MapRequest>(readMapRequest(sampleQuery(), kKey));
    const TileSource tiles = parseTileSource(kDefaultTiles);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookupPage(request, pool.find(request.query), tiles, "db"));
    }
}
BENCHMARK(BM_LookupAndRender);

void BM_Render(benchmark::State& state) {
    LookupPool pool("/nonexistent/cells.sqlite");
    const auto request = std::get<MapRequest>(readMapRequest(sampleQuery(), kKey));
    const TileSource tiles = parseTileSource(kDefaultTiles);
    const LookupPool::Answer answer = pool.find(request.query);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookupPage(request, answer, tiles, "db"));
    }
}
BENCHMARK(BM_Render);

}  // namespace
}  // namespace cellspot::service
