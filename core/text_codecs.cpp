/*
 * Converts between UTF-16 text and code page 936 bytes, substituting "?" where a table lookup
 * fails. ASCII passes straight through in both directions; the rest goes to the cp936 tables.
 */
#include "text_codecs.h"

#include <cstdint>

#include "codepage936.h"

namespace cellspot {

ByteString StrToBytes(std::u16string_view text) {
    ByteString bytes;
    // Two bytes per unit is the most a double-byte code needs.
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        if (unit < 0x80) {
            bytes.push_back(static_cast<char>(unit));
        } else if (const auto code = cp936::encode(unit)) {
            bytes += *code;
        } else {
            bytes.push_back(kSubstituteByte);
        }
    }
    return bytes;
}

std::u16string BytesToStr(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
            text.push_back(static_cast<char16_t>(bytes[i]));
            continue;
        }
        // The two-byte reading is tried first; a last byte with no partner falls through to the
        // single-byte lookup.
        if (i + 1 < bytes.size()) {
            if (const auto pair = cp936::decode(bytes.substr(i, 2))) {
                text.push_back(*pair);
                // Steps over the trail byte, on top of the loop's own increment.
                ++i;
                continue;
            }
        }
        const auto single = cp936::decode(bytes.substr(i, 1));
        text.push_back(single.value_or(static_cast<char16_t>(kSubstituteByte)));
    }
    return text;
}

std::size_t AnsiLen(std::u16string_view text) {
    return StrToBytes(text).size();
}

}  // namespace cellspot
