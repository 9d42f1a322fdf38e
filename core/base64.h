#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), lenient on input
// the way the token peer is: missing padding is accepted and a character outside the
// alphabet counts as "/" (63) instead of being skipped or rejected.
namespace cellspot {

// Base64 of a byte array; the empty array gives the empty text.
[[nodiscard]] std::u16string php_Base64Encode(const ByteArray& ByteArr);

// Decodes Base64 text after padding it with "=" to a multiple of 4 characters.
// nullopt stands for the empty text: an empty input decodes to no byte array at all.
[[nodiscard]] std::optional<ByteArray> php_Base64Decode(std::u16string_view asContent);

// Base64 of a byte string, as a byte string of ASCII characters.
[[nodiscard]] ByteString Base64encode(std::string_view asContents);

// Decodes a byte string of Base64 characters. Adds no padding: an input whose length
// is 0 or not a multiple of 4 gives the empty byte string.
[[nodiscard]] ByteString Base64decode(std::string_view asContents);

}  // namespace cellspot
