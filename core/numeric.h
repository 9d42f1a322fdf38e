#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

// Whether a typed text reads as a number.
namespace cellspot {

// Decimal form: optional surrounding spaces, an optional sign, digits with an optional
// decimal point and fraction, and an optional exponent ("12", " -3 ", "12.5", "1e3",
// ".5"). The empty text and spaces alone are not numbers.
[[nodiscard]] bool isDecimalNumber(std::string_view text);
[[nodiscard]] bool isDecimalNumber(std::u16string_view text);

// The decimal form or a hexadecimal one with a "0x" or "&H" prefix ("0x1A2B", "&h1a2b"),
// as phones and modems show cell identities; surrounding spaces allowed.
[[nodiscard]] bool isNumericText(std::u16string_view text);

// Why a text is not a whole number that fits in 64 bits.
enum class WholeNumberError {
    NotANumber,  // fails the numeric test
    Negative,    // "-7", "-1.5"
    Fraction,    // "12.5", "1e-1"
    TooLarge,    // beyond 2^63 - 1
};
using WholeNumber = std::variant<std::int64_t, WholeNumberError>;

// The exact value of a text the numeric test accepts when it is a non-negative whole
// number: "1e3" is 1000, "+7" and " 7 " are 7, "7.0" is 7, "0x1A" is 26. Exact for
// every digit, however many, without a trip through floating point.
[[nodiscard]] WholeNumber readWholeNumber(std::u16string_view text);

// A few words on the error, in Simplified Chinese, for pages ("不是整数").
[[nodiscard]] std::u16string_view describe(WholeNumberError error);

// The text without its leading and trailing spaces (U+0020 only).
[[nodiscard]] std::u16string_view trimSpaces(std::u16string_view text);

// Length of the "0x", "0X", "&H" or "&h" that starts a hexadecimal number, 0 if none.
[[nodiscard]] std::size_t hexPrefixLength(std::u16string_view text);

// The value of a text in the decimal form, or nullopt when it is not in that form.
[[nodiscard]] std::optional<double> parseDecimalNumber(std::string_view text);

// The value of the longest start of text (after leading white space) that is in the
// decimal form, ignoring what follows ("12ab" reads 12), or nullopt when no digit
// starts it. This is how the token peer reads its expiry stamp.
[[nodiscard]] std::optional<double> parseLeadingDecimal(std::string_view text);

}  // namespace cellspot
