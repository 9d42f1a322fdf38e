#include "regionfetch/request_plan.h"

#include <gtest/gtest.h>

namespace cellspot::regionfetch {
namespace {

constexpr std::uint64_t kKiB = 1024;

TEST(PlanRequests, JoinsWhatIsCheaperTogether) {
    MergePolicy policy;
    policy.smallGap = 4 * kKiB;
    policy.fewRequests = 2;
    policy.wasteShare = 0.1;
    policy.largestRequest = 1000 * kKiB;
    struct Case {
        std::vector<ByteRange> pieces;
        std::vector<ByteRange> requests;
        const char* why;
    };
    const Case cases[] = {
        {{}, {}, "nothing wanted"},
        {{{100, 10}}, {{100, 10}}, "one piece"},
        {{{200, 10}, {100, 10}}, {{100, 110}}, "out of order, a small gap read through"},
        {{{0, 10}, {0, 10}, {5, 20}}, {{0, 25}}, "the same content twice, overlapping"},
        {{{0, 100 * kKiB}, {100 * kKiB, 100 * kKiB}}, {{0, 200 * kKiB}}, "touching"},
        {{{0, 100 * kKiB}, {300 * kKiB, 100 * kKiB}},
         {{0, 100 * kKiB}, {300 * kKiB, 100 * kKiB}},
         "a gap larger than the waste allowed stays"},
        {{{0, 100 * kKiB}, {110 * kKiB, 100 * kKiB}, {1000 * kKiB, 100 * kKiB}},
         {{0, 210 * kKiB}, {1000 * kKiB, 100 * kKiB}},
         "too many requests: the smallest gap is read through while the waste stays small"},
        {{{0, 600 * kKiB}, {601 * kKiB, 600 * kKiB}},
         {{0, 600 * kKiB}, {601 * kKiB, 600 * kKiB}},
         "no request grows beyond the largest"},
        {{{0, 2000 * kKiB}}, {{0, 2000 * kKiB}}, "a piece beyond the largest stays whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(planRequests(c.pieces, policy), c.requests);
    }
}

TEST(PlanRequests, EveryPieceLiesInOneRequest) {
    std::vector<ByteRange> pieces;
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < 5000; ++i) {
        const std::uint64_t length = 1 + (i * 7919) % (48 * kKiB);
        pieces.push_back({at, length});
        at += length + (i % 5 == 0 ? (i * 31) % (200 * kKiB) : 0);
    }
    const std::vector<ByteRange> requests = planRequests(pieces, MergePolicy{});
    for (const ByteRange& piece : pieces) {
        const auto holder = std::find_if(requests.begin(), requests.end(), [&](const ByteRange& r) {
            return r.offset <= piece.offset && piece.end() <= r.end();
        });
        ASSERT_NE(holder, requests.end()) << piece.offset;
    }
    EXPECT_LT(requests.size(), pieces.size() / 5);
}

}  // namespace
}  // namespace cellspot::regionfetch
