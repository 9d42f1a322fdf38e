#pragma once

#include <cstdint>
#include <string>

namespace cellspot::celldb {

// A dump's Unix time as its UTC date, "2023-11-14".
[[nodiscard]] std::string formatUtcDate(std::int64_t unixTime);

// A Unix time to the minute, "2023-11-14 22:13 UTC".
[[nodiscard]] std::string formatUtcMinute(std::int64_t unixTime);

}  // namespace cellspot::celldb
