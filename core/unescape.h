#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// Reading the escape form back, and GBK percent encoding.
namespace cellspot {

// A malformed escape: where it starts (code units counted from 1) and what it holds.
struct UnescapeError {
    std::size_t position = 0;
    std::u16string escape;

    [[nodiscard]] std::string message() const;
};

using UnescapeResult = std::variant<std::u16string, UnescapeError>;

// Decodes "%XX" (U+0000 to U+00FF) and "%uXXXX" escapes (lowercase u; hex digits in
// either case); every other character stands for itself, "+" included. An escape cut
// short by the end of the text is read with the digits it has ("ab%u41" is "abA").
// Any escape whose characters are not hex digits is an error that names it, wherever
// it stands: the text is decoded whole or not at all.
[[nodiscard]] UnescapeResult UnEnscape(std::u16string_view enstr);

// The one-code-unit text of CharAsc, a negative code standing for CharAsc + 65536
// (-1 is U+FFFF); the empty text for a code outside -32768 to 65535.
[[nodiscard]] std::u16string ChangeToChar(std::int32_t CharAsc);

// Writes each double-byte character of the text as its two code page 936 bytes in
// percent escapes ("中" is "%D6%D0") and every space as "%20"; everything else,
// "%", "&", "=", "?" and "+" included, passes unchanged.
[[nodiscard]] std::u16string GbkUrlEncode(std::u16string_view text);

}  // namespace cellspot
