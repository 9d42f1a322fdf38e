/*
 * Times sealing a request string, opening the sealed token and a whole locate call with Google
 * Benchmark. Every loop hands its result to DoNotOptimize so the compiler cannot drop the call,
 * and counts one item per iteration, so the item rate reads as calls per second.
 */
#include <benchmark/benchmark.h>

#include "core/authcode.h"
#include "core/installation.h"
#include "core/lookup_request.h"

namespace cellspot {
namespace {

constexpr std::u16string_view kKey = u"abcdefg1234";
constexpr std::u16string_view kRequest = u"12345,4321,1,ea09bb364ef1bffd889e76b7a59035fc,0";

void BM_Seal(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(uc_authcode(kRequest, kEncodeOperation, kKey));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Seal);

void BM_Open(benchmark::State& state) {
    // Sealed once ahead of the loop, so the measured time holds decoding alone.
    const std::u16string token = uc_authcode(kRequest, kEncodeOperation, kKey);
    for (auto _ : state) {
        benchmark::DoNotOptimize(uc_authcode(token, kDecodeOperation, kKey));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Open);

void BM_Locate(benchmark::State& state) {
    // The real installation identifier: a Locate reads the machine id each time.
    const LocateContext context{std::u16string(kKey), u"http://127.0.0.1:8437", &installationId};
    const LocateInput input{u"0", u"4321", u"12345", u"移动"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(locate(input, context));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Locate);

}  // namespace
}  // namespace cellspot
