#pragma once

#include <optional>
#include <string_view>

#include "bytes.h"

// The platform's code page 936 (GBK) converter, one character at a time. This is the
// only place that knows how the conversion is done; a Windows build swaps the
// implementation file for one over the system's converter.
namespace cellspot::cp936 {

// The one- or two-byte code of a UTF-16 code unit, or nullopt when the code page lacks
// it (emoji, lone surrogate halves and the like).
[[nodiscard]] std::optional<ByteString> encode(char16_t unit);

// The character of a one-byte code or of a two-byte code (lead byte first), or nullopt
// when the bytes are not a valid code.
[[nodiscard]] std::optional<char16_t> decode(std::string_view code);

}  // namespace cellspot::cp936
