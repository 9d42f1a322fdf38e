#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

// The Retry-After header of a 429 or 503 answer (RFC 9110 section 10.2.3).
namespace cellspot::regionfetch {

// The longest wait a Retry-After value is taken to ask for; larger values, and numbers too
// long for any integer, come back as this.
inline constexpr std::chrono::seconds kLongestRetryAfter{std::chrono::hours(24 * 7)};

// How long to wait, from `now` (Unix seconds): the value is a count of seconds (digits
// only) or an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); a date in the past is no wait.
// Capped at kLongestRetryAfter. nullopt for a value that is neither.
[[nodiscard]] std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value,
                                                                  std::int64_t now);

}  // namespace cellspot::regionfetch
