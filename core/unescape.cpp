/*
 * Decodes percent escapes into UTF-16 code units and, going the other way, writes text as
 * percent-encoded code page 936. The decoder makes one pass from left to right and hands each
 * escape's digits to readHex; the first failure ends the pass and drops what was decoded so far.
 * The encoder looks at one code unit at a time. No state is kept between calls.
 */
#include "unescape.h"

#include <optional>

#include "codepage936.h"
#include "utf8.h"

namespace cellspot {
namespace {

constexpr std::u16string_view kHexDigits = u"0123456789ABCDEF";
constexpr std::size_t kShortDigits = 2;
constexpr std::size_t kLongDigits = 4;

std::optional<unsigned> hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return std::nullopt;
}

// The value of 1 to 4 hex digits, or nullopt when there are none or one is not a digit.
std::optional<unsigned> readHex(std::u16string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char16_t c : digits) {
        const auto digit = hexValue(c);
        if (!digit) {
            return std::nullopt;
        }
        // "4E" gives 4, then 4 * 16 + 14 = 78; four digits reach 0xFFFF at most.
        value = value * 16 + *digit;
    }
    return value;
}

// Drops the leading zero of a byte below 16. Both bytes of a double-byte code are 0x40 or more, so
// GbkUrlEncode gets two digits for each.
void appendHex(std::u16string& out, unsigned byte) {
    if (byte >= 16) {
        out.push_back(kHexDigits[byte >> 4]);
    }
    out.push_back(kHexDigits[byte & 0xF]);
}

}  // namespace

std::string UnescapeError::message() const {
    return "malformed escape \"" + toUtf8(escape) + "\" at position " + std::to_string(position);
}

UnescapeResult UnEnscape(std::u16string_view enstr) {
    std::u16string out;
    out.reserve(enstr.size());
    std::size_t i = 0;
    while (i < enstr.size()) {
        if (enstr[i] != u'%') {
            out.push_back(enstr[i]);
            ++i;
            continue;
        }
        const bool isLong = i + 1 < enstr.size() && enstr[i + 1] == u'u';
        const std::size_t digitsStart = i + (isLong ? 2 : 1);
        const std::size_t width = isLong ? kLongDigits : kShortDigits;
        // digitsStart never passes the end of the text, so substr cannot throw; near the end it
        // yields fewer digits, or none, which readHex refuses.
        const std::u16string_view digits = enstr.substr(digitsStart, width);
        const auto value = readHex(digits);
        if (!value) {
            return UnescapeError{i + 1, std::u16string(enstr.substr(i, digitsStart - i + width))};
        }
        out.push_back(static_cast<char16_t>(*value));
        // Steps by the digits really read: in "ab%u41" the escape starts at 2, its digits at 4,
        // and i becomes 6, the end.
        i = digitsStart + digits.size();
    }
    return out;
}

std::u16string ChangeToChar(std::int32_t CharAsc) {
    if (CharAsc < -32768 || CharAsc > 65535) {
        return {};
    }
    return std::u16string(1, static_cast<char16_t>(CharAsc < 0 ? CharAsc + 65536 : CharAsc));
}

std::u16string GbkUrlEncode(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() * 3);
    for (const char16_t c : text) {
        const auto code = c < 0x80 ? std::nullopt : cp936::encode(c);
        // A character with no two-byte code falls through to the branches below.
        if (code && code->size() == 2) {
            out.push_back(u'%');
            appendHex(out, static_cast<unsigned char>((*code)[0]));
            out.push_back(u'%');
            appendHex(out, static_cast<unsigned char>((*code)[1]));
        } else if (c == u' ') {
            out += u"%20";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace cellspot
