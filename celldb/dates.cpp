#include "dates.h"

#include <array>
#include <ctime>

namespace cellspot::celldb {

std::string formatUtcDate(std::int64_t unixTime) {
    const std::time_t time = unixTime;
    std::tm utc{};
    gmtime_r(&time, &utc);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d", &utc);
    return text.data();
}

}  // namespace cellspot::celldb
