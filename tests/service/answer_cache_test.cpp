// Kept answers read through each event loop's front: the same answers as the store's,
// forgotten with their generation, counted apart from the store's count.
#include "service/answer_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace cellspot::service {
namespace {

web::SharedResponse answer(const std::string& body) {
    return std::make_shared<const web::HttpResponse>(
        web::HttpResponse{200, "text/plain", body, {}});
}

constexpr std::size_t kLoops = 2;

TEST(AnswerCacheTest, EveryLoopAndTheStoreFindTheSameAnswer) {
    AnswerCache cache(1 << 20, kLoops);
    const web::SharedResponse kept = answer("page");
    cache.keep("/mapv3/?p=a", 1, kept);
    struct Case {
        const char* why;
        std::size_t loop;
    };
    const std::vector<Case> cases = {
        {"the first loop", 0},
        {"the second loop", 1},
        {"the first loop again, from its front", 0},
        {"no loop: the store", web::HttpRequest::kNoLoop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const web::SharedResponse found = cache.find("/mapv3/?p=a", 1, c.loop);
        ASSERT_TRUE(found);
        EXPECT_EQ(found.get(), kept.get()) << "the kept answer itself, not a copy";
        EXPECT_FALSE(cache.find("/mapv3/?p=b", 1, c.loop)) << "an address never kept";
    }
}

TEST(AnswerCacheTest, ANewGenerationIsForgottenInEveryFront) {
    AnswerCache cache(1 << 20, kLoops);
    cache.keep("/api/cell?mnc=0", 1, answer("old"));
    for (std::size_t loop = 0; loop < kLoops; ++loop) {
        ASSERT_TRUE(cache.find("/api/cell?mnc=0", 1, loop));
    }
    for (std::size_t loop = 0; loop < kLoops; ++loop) {
        SCOPED_TRACE(loop);
        EXPECT_FALSE(cache.find("/api/cell?mnc=0", 2, loop)) << "the database changed";
        EXPECT_FALSE(cache.find("/api/cell?mnc=0", 1, loop)) << "an older request";
    }
    cache.keep("/api/cell?mnc=0", 2, answer("new"));
    for (std::size_t loop = 0; loop < kLoops; ++loop) {
        SCOPED_TRACE(loop);
        const web::SharedResponse found = cache.find("/api/cell?mnc=0", 2, loop);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->body, "new");
    }
}

TEST(AnswerCacheTest, ALoopsCopiesLeaveTheStoresCountAlone) {
    AnswerCache cache(1 << 20, kLoops);
    const web::SharedResponse kept = answer("tile");
    cache.keep("/tiles/1/0/0", 1, kept);
    const web::SharedResponse first = cache.find("/tiles/1/0/0", 1, 0);
    ASSERT_TRUE(first);
    const long stored = kept.use_count();
    std::vector<web::SharedResponse> sent;
    for (int i = 0; i < 10; ++i) {
        sent.push_back(cache.find("/tiles/1/0/0", 1, 0));
    }
    EXPECT_EQ(kept.use_count(), stored) << "a loop's copies count on a count of its own";
    EXPECT_EQ(sent.back().get(), kept.get());
}

}  // namespace
}  // namespace cellspot::service
