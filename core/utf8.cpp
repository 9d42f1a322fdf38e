/*
 * Converts between UTF-8 and UTF-16, strictly in one direction and leniently in the other.
 * fromUtf8 checks each sequence in full before appendUtf16 stores it, and gives up at the first
 * bad one. toUtf8 cannot fail: it joins surrogate pairs into one code point and replaces lone
 * halves before appendUtf8 writes the bytes.
 */
#include "utf8.h"

#include <cstdint>

namespace cellspot {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

void appendUtf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
        return;
    }
    // U+1F600 leaves 0xF600: the high ten bits, 0x3D, give 0xD83D and the low ten, 0x200, give
    // 0xDE00.
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        // U+4E2D becomes E4 B8 AD: 4 bits in the lead byte, then 6 in each continuation byte.
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A refusal leaves no text behind, so no caller can use half a decoding.
Utf8Decoded refused(std::size_t offset) {
    return {{}, offset};
}

}  // namespace

Utf8Decoded fromUtf8(std::string_view bytes) {
    Utf8Decoded result;
    // Enough for any input, since a sequence never yields more code units than it has bytes.
    result.text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t code = 0;
        // The smallest code point that needs this length; a lower result is an overlong form.
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            return refused(i);
        }
        // Must come before the loop below, which reads up to bytes[i + length - 1].
        if (i + length > bytes.size()) {
            return refused(i);
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (!isContinuation(next)) {
                return refused(i);
            }
            code = (code << 6) | (next & 0x3F);
        }
        // C0 80 decodes to 0, below its minimum of 0x80, and F4 90 80 80 to 0x110000, above the
        // last code point; both are refused.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return refused(i);
        }
        appendUtf16(result.text, code);
        i += length;
    }
    return result;
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // Skips the low half, already used; the loop's own step passes the high one.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace cellspot
