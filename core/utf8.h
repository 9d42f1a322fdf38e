#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 at the program's edges (command line, environment, files) to and from the
// UTF-16 texts used inside.
namespace cellspot {

struct Utf8Decoded {
    std::u16string text;                     // empty unless ok()
    std::optional<std::size_t> errorOffset;  // byte offset of the first invalid sequence

    [[nodiscard]] bool ok() const { return !errorOffset.has_value(); }
};

// Strict decoding: overlong forms, surrogates encoded in UTF-8, code points above
// U+10FFFF and truncated sequences are errors.
[[nodiscard]] Utf8Decoded fromUtf8(std::string_view bytes);

// The length of the UTF-8 sequence that lead starts (1 to 4), by its high bits only; 0 for
// a continuation byte or a byte no sequence starts with.
[[nodiscard]] constexpr std::size_t utf8SequenceLength(unsigned char lead) {
    return lead < 0x80             ? 1
           : (lead & 0xE0) == 0xC0 ? 2
           : (lead & 0xF0) == 0xE0 ? 3
           : (lead & 0xF8) == 0xF0 ? 4
                                   : 0;
}

// Encodes UTF-16; a lone surrogate half becomes U+FFFD.
[[nodiscard]] std::string toUtf8(std::u16string_view text);

}  // namespace cellspot
