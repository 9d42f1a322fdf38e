/*
 * Reads a Retry-After value as a wait in seconds. Surrounding blanks are dropped, then a value of
 * digits alone is taken as a count and anything else must be a fixed-width HTTP date, which is
 * turned into Unix time and compared with the caller's clock. Both paths end at the same cap of
 * one week.
 */
#include "retry_after.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace cellspot::regionfetch {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The digit test comes first because from_chars would accept a leading minus sign.
std::optional<int> number(std::string_view text) {
    int value = 0;
    if (!allDigits(text) ||
        std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

// Days from 1970-01-01 to the civil date (the proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day last, so the month formula needs no
    // leap-year case. For 1970-01-01 the year becomes 1969, the era 4, the day of the year 306 and
    // the day of the era 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = year - era * 400;
    const int shiftedMonth = month > 2 ? month - 3 : month + 9;
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" (IMF-fixdate, the form senders must use) as Unix time.
std::optional<std::int64_t> imfFixdate(std::string_view text) {
    // Month names from RFC 9110 section 5.6.7.
    constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The length test must stay first: it makes the fixed positions below valid to index.
    if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' ||
        text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':' ||
        text.substr(25) != " GMT") {
        return std::nullopt;
    }
    int month = 0;
    while (month < 12 && kMonths[static_cast<std::size_t>(month)] != text.substr(8, 3)) {
        ++month;
    }
    const auto day = number(text.substr(5, 2));
    const auto year = number(text.substr(12, 4));
    const auto hour = number(text.substr(17, 2));
    const auto minute = number(text.substr(20, 2));
    const auto second = number(text.substr(23, 2));
    // A month of 12 means that no name matched. Second 60 is let through for a leap second and
    // counts as the first second of the next minute.
    if (month == 12 || !day || !year || !hour || !minute || !second || *day < 1 || *day > 31 ||
        *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    // The date in the example above is day 9075, giving 784111777.
    return daysFromCivil(*year, month + 1, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, std::int64_t now) {
    const std::string_view text = trimmed(value);
    if (allDigits(text)) {
        // More digits than a week's seconds can have is more than a week.
        std::int64_t seconds = 0;
        if (text.size() > 12 ||
            std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc() ||
            seconds > kLongestRetryAfter.count()) {
            // The cap is 604800 seconds, so "700000" comes back as 604800.
            return kLongestRetryAfter;
        }
        return std::chrono::seconds(seconds);
    }
    const auto when = imfFixdate(text);
    if (!when) {
        // An empty value ends here too, being neither digits nor 29 characters long.
        return std::nullopt;
    }
    if (*when <= now) {
        return std::chrono::seconds(0);
    }
    const std::int64_t wait = *when - now;
    return std::chrono::seconds(std::min(wait, kLongestRetryAfter.count()));
}

}  // namespace cellspot::regionfetch
