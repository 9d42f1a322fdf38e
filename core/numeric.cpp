#include "numeric.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace cellspot {
namespace {

template <typename Char>
bool isDigit(Char c) {
    return c >= '0' && c <= '9';
}

template <typename Char>
bool isHexDigit(Char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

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
        if (exponentEnd == pos) {
            return false;
        }
        pos = exponentEnd;
    }
    return pos == text.size();
}

bool isHexBody(std::u16string_view text) {
    const std::size_t prefix = hexPrefixLength(text);
    if (prefix == 0 || text.size() == prefix) {
        return false;
    }
    const std::u16string_view digits = text.substr(prefix);
    return std::all_of(digits.begin(), digits.end(), [](char16_t c) { return isHexDigit(c); });
}

}  // namespace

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
    // strtod reads exactly this grammar; the copy makes the text NUL-terminated.
    const std::string copy(body);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace cellspot
