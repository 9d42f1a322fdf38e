/*
 * Converts Unix times and calendar days to text and day text back to days, in UTC whatever the
 * machine's time zone.
 */
#include "dates.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace cellspot::celldb {

namespace {

std::string formatUtc(std::int64_t unixTime, const char* format) {
    const std::time_t time = unixTime;
    std::tm utc{};
    gmtime_r(&time, &utc);
    // The longer format gives 20 characters for a four-digit year, well within the 40.
    std::array<char, 40> text{};
    std::strftime(text.data(), text.size(), format, &utc);
    return text.data();
}

}  // namespace

std::string formatUtcDate(std::int64_t unixTime) {
    return formatUtc(unixTime, "%Y-%m-%d");
}

std::optional<std::chrono::sys_days> parseUtcDay(std::string_view text) {
    int year = 0;
    unsigned month = 0;
    unsigned dayOfMonth = 0;
    char end = 0;
    const std::string day(text);
    // The length alone would let "2026-1-234" through; there %c picks up the 4, making four fields
    // instead of three.
    if (day.size() != 10 ||
        std::sscanf(day.c_str(), "%4d-%2u-%2u%c", &year, &month, &dayOfMonth, &end) != 3) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(dayOfMonth)};
    // Converting an impossible day would not fail but roll over: 2026-02-30 would become
    // 2026-03-02.
    if (!date.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days(date);
}

std::string formatDay(std::chrono::sys_days day) {
    const std::chrono::year_month_day date(day);
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text.data();
}

std::string formatUtcMinute(std::int64_t unixTime) {
    return formatUtc(unixTime, "%Y-%m-%d %H:%M UTC");
}

}  // namespace cellspot::celldb
