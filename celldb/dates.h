#pragma once

#include <cstdint>
#include <string>

namespace cellspot::celldb {

// A dump's Unix time as its UTC date, "2023-11-14".
[[nodiscard]] std::string formatUtcDate(std::int64_t unixTime);

}  // namespace cellspot::celldb
