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

// Encodes UTF-16; a lone surrogate half becomes U+FFFD.
[[nodiscard]] std::string toUtf8(std::u16string_view text);

}  // namespace cellspot
