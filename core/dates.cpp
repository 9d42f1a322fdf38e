/*
 * Formats Unix times and calendar days as UTC text and reads such text back. The parsers take
 * digits from fixed columns, check the separators and let the chrono calendar types decide whether
 * the day exists. Both go through dayAtStart, which looks at the first ten characters only, so
 * each parser settles for itself what may follow. The process time zone plays no part.
 */
#include "dates.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace cellspot {

namespace {

std::string formatUtc(std::int64_t unixTime, const char* format) {
    const std::time_t time = unixTime;
    std::tm utc{};
    gmtime_r(&time, &utc);
    // The longest format used here, "2023-11-14 22:13 UTC", takes 20 characters and a terminator,
    // which leaves room for longer years.
    std::array<char, 40> text{};
    std::strftime(text.data(), text.size(), format, &utc);
    return text.data();
}

// The decimal number written with exactly the digits text[at, at + length).
std::optional<unsigned> digitsAt(std::string_view text, std::size_t at, std::size_t length) {
    // Has to precede substr, which throws when the start lies past the end of the text.
    if (at + length > text.size()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text.substr(at, length)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Callers ask for at most four digits, so value stays within 9999 and cannot overflow.
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// "YYYY-MM-DD" at the start of text, when that day exists.
std::optional<std::chrono::sys_days> dayAtStart(std::string_view text) {
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto dayOfMonth = digitsAt(text, 8, 2);
    // The separators are read last: once the day's digits are found, text is known to hold at
    // least ten characters.
    if (!year || !month || !dayOfMonth || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                           std::chrono::month(*month),
                                           std::chrono::day(*dayOfMonth)};
    // ok() takes month lengths and leap years into account: 2024-02-29 passes, 2023-02-29 does
    // not.
    if (!date.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days(date);
}

}  // namespace

std::string formatUtcDate(std::int64_t unixTime) {
    return formatUtc(unixTime, "%Y-%m-%d");
}

std::optional<std::chrono::sys_days> parseUtcDay(std::string_view text) {
    // dayAtStart ignores anything after the day, so this length test is what refuses
    // "2024-01-15x".
    if (text.size() != 10) {
        return std::nullopt;
    }
    return dayAtStart(text);
}

std::optional<std::int64_t> parseUtcDateTimeMs(std::string_view text) {
    constexpr std::size_t kLength = 19;  // "2024-01-15 10:23:45"
    // The length is tested first so that positions 10, 13 and 16 exist.
    if (text.size() < kLength || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto day = dayAtStart(text);
    const auto hour = digitsAt(text, 11, 2);
    const auto minute = digitsAt(text, 14, 2);
    const auto second = digitsAt(text, 17, 2);
    if (!day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    // "1970-01-02 00:00:01" gives 86400 + 1 = 86401 seconds, returned as 86401000.
    const auto moment = std::chrono::sys_seconds(*day) + std::chrono::hours(*hour) +
                        std::chrono::minutes(*minute) + std::chrono::seconds(*second);
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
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

}  // namespace cellspot
