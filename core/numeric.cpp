/*
 * Classifies typed text as decimal or hexadecimal and converts it to an exact 64-bit integer or to
 * a double. Spaces are trimmed first, then isDecimalBody or isHexBody checks the whole shape, and
 * the converters rely on that check instead of validating again. Whole numbers are worked out on
 * the digit string itself, by moving the decimal point, and reach an integer only in
 * wholeFromDigits; doubles go through readDecimal. Nothing here keeps state between calls.
 */
#include "numeric.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/decimal_text.h"

namespace cellspot {
namespace {

// Only ASCII 0 to 9 count, in either character width; full-width digits are refused, which lets
// asciiOf narrow accepted text without loss.
template <typename Char>
bool isDigit(Char c) {
    return c >= '0' && c <= '9';
}

template <typename Char>
bool isHexDigit(Char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The result is a view into the caller's text, not a copy.
template <typename Char>
std::basic_string_view<Char> trimSpacesOf(std::basic_string_view<Char> text) {
    const auto first = text.find_first_not_of(Char{' '});
    if (first == std::basic_string_view<Char>::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(Char{' '});
    return text.substr(first, last - first + 1);
}

template <typename Char>
std::size_t skipDigits(std::basic_string_view<Char> text, std::size_t pos) {
    while (pos < text.size() && isDigit(text[pos])) {
        ++pos;
    }
    return pos;
}

// Expects text that is already trimmed and accepts it only if the form uses up every character.
template <typename Char>
bool isDecimalBody(std::basic_string_view<Char> text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    const std::size_t integerEnd = skipDigits(text, pos);
    std::size_t digits = integerEnd - pos;
    pos = integerEnd;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fractionEnd = skipDigits(text, pos + 1);
        // Digits on both sides of the point are counted together, so "5." and ".5" pass while "."
        // fails. For "12.5" the point is at 2 and the fraction ends at 4, which adds 4 - 2 - 1 = 1
        // digit.
        digits += fractionEnd - pos - 1;
        pos = fractionEnd;
    }
    if (digits == 0) {
        return false;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            ++pos;
        }
        const std::size_t exponentEnd = skipDigits(text, pos);
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused.
        if (exponentEnd == pos) {
            return false;
        }
        pos = exponentEnd;
    }
    return pos == text.size();
}

// The prefix must come first, so a signed form such as "-0x1A" is refused, as is a bare "0x".
bool isHexBody(std::u16string_view text) {
    const std::size_t prefix = hexPrefixLength(text);
    if (prefix == 0 || text.size() == prefix) {
        return false;
    }
    const std::u16string_view digits = text.substr(prefix);
    return std::all_of(digits.begin(), digits.end(), [](char16_t c) { return isHexDigit(c); });
}

// Decimal digits of a whole number, without leading zeros, to its value; too many
// digits or a value beyond int64 is TooLarge.
WholeNumber wholeFromDigits(std::string_view digits, int base) {
    // Leading zeros are dropped in either base; a text with nothing else left is zero.
    const auto first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        return std::int64_t{0};
    }
    digits.remove_prefix(first);
    std::int64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // from_chars reports a value past int64 through error, and stops early at a character outside
    // the base.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return WholeNumberError::TooLarge;
    }
    return value;
}

std::string asciiOf(std::u16string_view text) {
    return {text.begin(), text.end()};  // the caller has checked that it is ASCII
}

// A text in the decimal form, read exactly: the digits of mantissa shifted by the exponent.
WholeNumber wholeFromDecimal(std::string_view text) {
    // Requires text that passed isDecimalBody, trimmed; hence a single sign check and no test for
    // malformed parts.
    const bool negative = text.starts_with('-');
    if (text.starts_with('-') || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    const auto exponentAt = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, exponentAt);
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view exponentText = text.substr(exponentAt + 1);
        const bool negativeExponent = exponentText.starts_with('-');
        if (exponentText.starts_with('-') || exponentText.starts_with('+')) {
            exponentText.remove_prefix(1);
        }
        // Leading zeros must not use up the nine-digit limit. If the exponent is all zeros the
        // search gives npos, min turns that into the full length, and from_chars on the empty rest
        // leaves exponent at 0.
        const auto first = std::min(exponentText.find_first_not_of('0'), exponentText.size());
        exponentText.remove_prefix(first);
        // Past nine digits the exponent alone decides: every non-zero mantissa is too
        // large or too small for a whole number.
        constexpr std::size_t kExponentDigits = 9;
        const std::string_view kept = exponentText.substr(0, kExponentDigits);
        std::from_chars(kept.data(), kept.data() + kept.size(), exponent);
        if (exponentText.size() > kExponentDigits) {
            exponent = 10 * 1'000'000'000LL;
        }
        exponent = negativeExponent ? -exponent : exponent;
    }
    const auto point = mantissa.find('.');
    std::string digits(mantissa.substr(0, point));
    std::string_view fraction;
    if (point != std::string_view::npos) {
        fraction = mantissa.substr(point + 1);
        // Joining both parts drops the point; the fraction's length is taken off the exponent
        // below. "1.5e3" becomes "15" with shift 3 - 1 = 2, giving "1500".
        digits += fraction;
    }
    const auto firstDigit = digits.find_first_not_of('0');
    if (firstDigit == std::string::npos) {
        return std::int64_t{0};  // zero, whatever its sign and exponent
    }
    // Tested after zero and before the fraction, so "-0" reads as 0 and "-1.5" is Negative rather
    // than Fraction.
    if (negative) {
        return WholeNumberError::Negative;
    }
    digits.erase(0, firstDigit);
    const long long shift = exponent - static_cast<long long>(fraction.size());
    if (shift < 0) {
        const auto dropped = static_cast<std::size_t>(-shift);
        // Moving the point left is exact only if the digits cut off are all zeros: "1.20e1" is
        // "120" with one dropped, giving 12, but "1.25e1" would lose the 5. Dropping every digit
        // means a non-zero value below 1; testing that first also keeps the subtraction from
        // wrapping.
        if (dropped >= digits.size() ||
            digits.find_first_not_of('0', digits.size() - dropped) != std::string::npos) {
            return WholeNumberError::Fraction;
        }
        digits.resize(digits.size() - dropped);
    } else {
        // 19, the number of digits in the largest int64. The limit stops a huge exponent from
        // building a huge string: "1e18" has 1 + 18 digits and passes, "1e19" does not. A 19-digit
        // value that is still too big is caught by wholeFromDigits.
        constexpr long long kMaxDigits = std::numeric_limits<std::int64_t>::digits10 + 1;
        if (static_cast<long long>(digits.size()) + shift > kMaxDigits) {
            return WholeNumberError::TooLarge;
        }
        digits.append(static_cast<std::size_t>(shift), '0');
    }
    return wholeFromDigits(digits, 10);
}

}  // namespace

WholeNumber readWholeNumber(std::u16string_view text) {
    const std::u16string_view body = trimSpacesOf(text);
    if (isHexBody(body)) {
        // The prefix is cut off because from_chars does not accept one: "0x1A" is read as "1A" in
        // base 16, giving 26.
        return wholeFromDigits(asciiOf(body.substr(hexPrefixLength(body))), 16);
    }
    if (!isDecimalBody(body)) {
        return WholeNumberError::NotANumber;
    }
    return wholeFromDecimal(asciiOf(body));
}

std::u16string_view describe(WholeNumberError error) {
    switch (error) {
        case WholeNumberError::NotANumber:
            return u"不是数字";
        case WholeNumberError::Negative:
            return u"是负数";
        case WholeNumberError::Fraction:
            return u"带有小数部分，不是整数";
        case WholeNumberError::TooLarge:
            return u"太大，超出了范围";
    }
    return {};
}

std::u16string_view trimSpaces(std::u16string_view text) {
    return trimSpacesOf(text);
}

std::size_t hexPrefixLength(std::u16string_view text) {
    const bool prefixed = text.starts_with(u"0x") || text.starts_with(u"0X") ||
                          text.starts_with(u"&H") || text.starts_with(u"&h");
    return prefixed ? 2 : 0;
}

bool isDecimalNumber(std::string_view text) {
    return isDecimalBody(trimSpacesOf(text));
}

bool isDecimalNumber(std::u16string_view text) {
    return isDecimalBody(trimSpacesOf(text));
}

bool isNumericText(std::u16string_view text) {
    const std::u16string_view body = trimSpacesOf(text);
    return isDecimalBody(body) || isHexBody(body);
}

std::optional<double> parseLeadingDecimal(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\n\r\v\f");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(start);
    // Tries ever shorter starts until one has the full decimal form. For "1e+x" the attempts
    // "1e+x", "1e+" and "1e" fail, and "1" is read.
    for (std::size_t length = text.size(); length > 0; --length) {
        if (const auto value = parseDecimalNumber(text.substr(0, length))) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<double> parseDecimalNumber(std::string_view text) {
    const std::string_view body = trimSpacesOf(text);
    if (!isDecimalBody(body)) {
        return std::nullopt;
    }
    return readDecimal(body);
}

}  // namespace cellspot
