#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cellspot::celldb {

// A dump's Unix time as its UTC date, "2023-11-14".
[[nodiscard]] std::string formatUtcDate(std::int64_t unixTime);

// The UTC day written "YYYY-MM-DD"; nullopt for any other text or a day that does not
// exist ("2026-02-30").
[[nodiscard]] std::optional<std::chrono::sys_days> parseUtcDay(std::string_view text);

// A day as "YYYY-MM-DD".
[[nodiscard]] std::string formatDay(std::chrono::sys_days day);

// A Unix time to the minute, "2023-11-14 22:13 UTC".
[[nodiscard]] std::string formatUtcMinute(std::int64_t unixTime);

}  // namespace cellspot::celldb
