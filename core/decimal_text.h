#pragma once

#include <optional>
#include <string>
#include <string_view>

// Numbers as text with a decimal point, whatever the process locale: the window's Qt sets
// the user's locale, where printf and strtod would write and read "30,2741".
namespace cellspot {

// value with exactly `decimals` digits after the point, rounded: "30.274100".
[[nodiscard]] std::string fixedDecimal(double value, int decimals);

// A finite number written as "[+|-]digits[.digits][e[+|-]digits]" and nothing else;
// nullopt for anything else ("nan", "inf", spaces, a comma, beyond double's range).
[[nodiscard]] std::optional<double> readDecimal(std::string_view text);

}  // namespace cellspot
