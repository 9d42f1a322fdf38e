#include "retry_after.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace cellspot::net {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Digits only, saturating at the longest wait so that no size of number overflows.
std::optional<std::int64_t> deltaSeconds(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t seconds = 0;
    for (const char digit : text) {
        seconds = std::min(seconds * 10 + (digit - '0'), kLongestRetryAfter);
    }
    return seconds;
}

}  // namespace

std::optional<std::int64_t> retryAfter(std::string_view value, std::int64_t now) {
    const std::string_view text = trimmed(value);
    if (text.empty()) {
        return std::nullopt;
    }
    if (const auto seconds = deltaSeconds(text)) {
        return now + *seconds;
    }
    if (std::isalpha(static_cast<unsigned char>(text.front())) == 0) {
        return std::nullopt;  // "-5", "1.5": not a date either
    }
    const time_t date = curl_getdate(std::string(text).c_str(), nullptr);
    if (date < 0) {
        return std::nullopt;
    }
    return std::clamp(static_cast<std::int64_t>(date), now, now + kLongestRetryAfter);
}

}  // namespace cellspot::net
