#include "regionfetch/retry_after.h"

#include <gtest/gtest.h>

#include "regionfetch/source_address.h"

namespace cellspot::regionfetch {
namespace {

// 1994-11-06 08:49:37 UTC, the example date of RFC 9110.
constexpr std::int64_t kExampleDate = 784111777;

TEST(ParseRetryAfter, ReadsSecondsAndDatesWithinACap) {
    struct Case {
        const char* value;
        std::int64_t now;
        std::optional<std::int64_t> seconds;
        const char* why;
    };
    const std::int64_t week = kLongestRetryAfter.count();
    const Case cases[] = {
        {"120", 0, 120, "seconds"},
        {" 7 ", 0, 7, "seconds with spaces"},
        {"0", 0, 0, "no wait"},
        {"99999999999999999999999999", 0, week, "more digits than any integer: capped"},
        {"18446744073709551616", 0, week, "2^64: capped, not wrapped"},
        {"9999999", 0, week, "beyond a week: capped"},
        {"Sun, 06 Nov 1994 08:49:37 GMT", kExampleDate - 90, 90, "a date 90 s ahead"},
        {"Sun, 06 Nov 1994 08:49:37 GMT", kExampleDate + 5, 0, "a date in the past"},
        {"Sun, 06 Nov 1994 08:49:37 GMT", kExampleDate - 365 * 86400, week,
         "a date a year ahead: capped"},
        {"Sat, 29 Feb 2020 00:00:00 GMT", 1582934400 - 1, 1, "a leap day"},
        {"Sun, 06 Nov 1994 08:49:37 UTC", 0, std::nullopt, "not GMT"},
        {"Sun, 06 Foo 1994 08:49:37 GMT", 0, std::nullopt, "no such month"},
        {"Sun, 06 Nov 1994 25:49:37 GMT", 0, std::nullopt, "no such hour"},
        {"-5", 0, std::nullopt, "a negative number"},
        {"1.5", 0, std::nullopt, "a fraction"},
        {"", 0, std::nullopt, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto wait = parseRetryAfter(c.value, c.now);
        ASSERT_EQ(wait.has_value(), c.seconds.has_value());
        if (wait) {
            EXPECT_EQ(wait->count(), *c.seconds);
        }
    }
}

TEST(SourceAddress, ShowsNoSecretAndRefusesOtherSchemes) {
    struct Case {
        const char* text;
        bool ok;
        const char* shown;
        const char* why;
    };
    const Case cases[] = {
        {"https://maps.example/planet/20261201.pmtiles", true,
         "https://maps.example/planet/20261201.pmtiles", "plain"},
        {"https://alice:s3cret@maps.example:8443/p.pmtiles?key=t0ken#x", true,
         "https://maps.example:8443/p.pmtiles", "user, password, query and fragment dropped"},
        {"http://127.0.0.1:9/a.pmtiles", true, "http://127.0.0.1:9/a.pmtiles", "loopback"},
        {"ftp://maps.example/p.pmtiles", false, "", "another scheme"},
        {"file:///tmp/p.pmtiles", false, "", "a local file"},
        {"not an address", false, "", "no URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto source = parseSourceAddress(c.text);
        ASSERT_EQ(std::holds_alternative<SourceAddress>(source), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::get<SourceAddress>(source).shown, c.shown);
        }
    }
    const auto source =
        std::get<SourceAddress>(parseSourceAddress("https://a:s3cret@h.example/p?key=t0ken"));
    const std::string message = withoutSecrets("failed for a:s3cret with key=t0ken", source);
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    EXPECT_EQ(message.find("t0ken"), std::string::npos) << message;
}

}  // namespace
}  // namespace cellspot::regionfetch
