/*
 * Wraps std::to_chars and std::from_chars, turning their error codes into plain results and
 * refusing text that was read only in part.
 */
#include "decimal_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace cellspot {

std::string fixedDecimal(double value, int decimals) {
    std::array<char, 400> text{};  // room for any double in fixed notation
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(text.data(), end) : std::string("nan");
}

std::optional<double> readDecimal(std::string_view text) {
    // from_chars takes a leading minus but no plus, so one plus is dropped here; the inner test
    // keeps "+-5" from being read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // stop != end refuses "12abc", and isfinite refuses the "inf" and "nan" that from_chars
    // accepts.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace cellspot
