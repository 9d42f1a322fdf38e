/*
 * Escapes text one UTF-16 code unit at a time, so a character stored as a surrogate pair comes out
 * as two "%u" escapes.
 */
#include "escape.h"

namespace cellspot {
namespace {

constexpr std::u16string_view kHexDigits = u"0123456789ABCDEF";

bool isAsciiAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Highest digit first: 0x4E2D with four digits is shifted by 12, 8, 4 and 0, giving 4, E, 2, D.
void appendHex(std::u16string& out, unsigned value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kHexDigits[(value >> shift) & 0xF]);
    }
}

}  // namespace

std::u16string Enscape(std::u16string_view enstr) {
    std::u16string out;
    out.reserve(enstr.size() * 3);
    for (const char16_t c : enstr) {
        if (isAsciiAlphanumeric(c)) {
            out.push_back(c);
        } else if (c >= 0x01 && c <= 0xFF) {
            out.push_back(u'%');
            appendHex(out, c, 2);
        } else {
            out += u"%u";
            appendHex(out, c, 4);
        }
    }
    return out;
}

}  // namespace cellspot
