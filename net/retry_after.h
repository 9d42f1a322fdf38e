#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// When a download service asks to be tried again (RFC 9110, 10.2.3 Retry-After).
namespace cellspot::net {

// The longest wait honoured: a later time is read as this long from now.
inline constexpr std::int64_t kLongestRetryAfter = std::int64_t{24} * 3600;

// The Unix time to try again from a Retry-After value given at now: delta-seconds (any
// number of digits; one too large to hold counts as the longest wait) or an HTTP date (a
// past one is now). Never later than now + kLongestRetryAfter. nullopt for an empty or
// unreadable value, a negative number included.
[[nodiscard]] std::optional<std::int64_t> retryAfter(std::string_view value, std::int64_t now);

}  // namespace cellspot::net
