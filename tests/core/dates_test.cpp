#include "core/dates.h"

#include <gtest/gtest.h>

namespace cellspot {
namespace {

TEST(DatesTest, DaysThatExistAreReadAndOthersRefused) {
    struct Case {
        const char* text;
        const char* day;  // nullptr: refused
    };
    const Case cases[] = {
        {"2024-02-29", "2024-02-29"}, {"2023-12-31", "2023-12-31"},
        {"2026-02-30", nullptr},   // no such day: not March 2nd
        {"2023-02-29", nullptr},   // not a leap year
        {"2026-13-01", nullptr},   // no 13th month
        {"2026-00-10", nullptr},   // no month 0
        {"2026-04-31", nullptr},   // April has 30 days
        {"2026-01-00", nullptr},   // no day 0
        {"2026- 1-05", nullptr},   // a space is no digit
        {"+026-01-05", nullptr},   // nor is a sign
        {"2026-01-05x", nullptr},  // nothing may follow
        {"2026/01/05", nullptr},      {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto day = parseUtcDay(c.text);
        ASSERT_EQ(day.has_value(), c.day != nullptr);
        if (day) {
            EXPECT_EQ(formatDay(*day), c.day);
        }
    }
}

TEST(DatesTest, MomentsThatExistAreReadAndOthersRefused) {
    constexpr std::int64_t kRefused = -1;
    struct Case {
        const char* text;
        std::int64_t ms;
    };
    const Case cases[] = {
        {"2023-11-14 22:13:20", 1'700'000'000'000},
        {"2023-11-14T22:13:20Z", 1'700'000'000'000},
        {"2023-11-14T22:13:20.123Z", 1'700'000'000'000},  // the fraction is not read
        {"1970-01-01 00:00:00", 0},
        {"2024-02-29 23:59:59", 1'709'251'199'000},
        {"2026-02-30 10:00:00", kRefused},  // timegm makes it March 2nd
        {"2026-13-01 10:00:00", kRefused},
        {"2026-01-01 24:00:00", kRefused},
        {"2026-01-01 10:60:00", kRefused},
        {"2026-01-01 10:00:60", kRefused},
        {"2026-01-01 24:00:61", kRefused},
        {"2026-01-01 1:00:00", kRefused},
        {"2026-01-01 10-00-00", kRefused},
        {"2026-01-01_10:00:00", kRefused},
        {"2026-01-01 10:00", kRefused},
        {"2026-01-01", kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ms = parseUtcDateTimeMs(c.text);
        EXPECT_EQ(ms.value_or(kRefused), c.ms);
    }
}

}  // namespace
}  // namespace cellspot
