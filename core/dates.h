#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cellspot {

// A dump's Unix time as its UTC date, "2023-11-14".
[[nodiscard]] std::string formatUtcDate(std::int64_t unixTime);

// The UTC day written "YYYY-MM-DD"; nullopt for any other text or a day that does not
// exist ("2026-02-30").
[[nodiscard]] std::optional<std::chrono::sys_days> parseUtcDay(std::string_view text);

// "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DDThh:mm:ss" in UTC, as Unix milliseconds; what follows
// the seconds (a fraction, "Z") is not read. nullopt for any other text, and for a day or a
// time of day that does not exist ("2026-02-30", "2026-13-01", "24:00:00", "10:60:00",
// "10:00:61"), which a calendar conversion would silently turn into another moment.
[[nodiscard]] std::optional<std::int64_t> parseUtcDateTimeMs(std::string_view text);

// A day as "YYYY-MM-DD".
[[nodiscard]] std::string formatDay(std::chrono::sys_days day);

// A Unix time to the minute, "2023-11-14 22:13 UTC".
[[nodiscard]] std::string formatUtcMinute(std::int64_t unixTime);

}  // namespace cellspot
