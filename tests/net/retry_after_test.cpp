#include "net/retry_after.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cellspot::net {
namespace {

TEST(RetryAfter, DeltaSecondsOrAnHttpDateCappedAtADay) {
    constexpr std::int64_t kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
    struct Case {
        std::string value;
        std::optional<std::int64_t> at;
    };
    const std::vector<Case> cases = {
        {"7200", kNow + 7200},
        {" 0 ", kNow},
        {"86400", kNow + kLongestRetryAfter},
        {"86401", kNow + kLongestRetryAfter},
        {"9223372036854775807", kNow + kLongestRetryAfter},  // would overflow when added
        {"99999999999999999999999999", kNow + kLongestRetryAfter},
        {"18446744073709551616", kNow + kLongestRetryAfter},  // 2^64: capped, not wrapped
        {"Tue, 14 Nov 2023 23:13:20 GMT", kNow + 3600},       // RFC 9110's IMF-fixdate
        {"Tuesday, 14-Nov-23 23:13:20 GMT", kNow + 3600},     // its obsolete RFC 850 form
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNow},              // past: now
        {"Fri, 01 Jan 2999 00:00:00 GMT", kNow + kLongestRetryAfter},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"Tue, 14 Foo 2023 23:13:20 GMT", std::nullopt},  // no such month
        {"Tue, 14 Nov 2023 25:13:20 GMT", std::nullopt},  // no such hour
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("Retry-After: " + test.value);
        EXPECT_EQ(retryAfter(test.value, kNow), test.at);
    }
}

}  // namespace
}  // namespace cellspot::net
