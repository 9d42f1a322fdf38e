#include "dates.h"

#include <array>
#include <ctime>

namespace cellspot::celldb {

namespace {

std::string formatUtc(std::int64_t unixTime, const char* format) {
    const std::time_t time = unixTime;
    std::tm utc{};
    gmtime_r(&time, &utc);
    std::array<char, 40> text{};
    std::strftime(text.data(), text.size(), format, &utc);
    return text.data();
}

}  // namespace

std::string formatUtcDate(std::int64_t unixTime) {
    return formatUtc(unixTime, "%Y-%m-%d");
}

std::string formatUtcMinute(std::int64_t unixTime) {
    return formatUtc(unixTime, "%Y-%m-%d %H:%M UTC");
}

}  // namespace cellspot::celldb
