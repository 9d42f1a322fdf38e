#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bytes.h"

// Text (UTF-16) to and from code page 936 byte strings.
namespace cellspot {

// The code page's substitute for a character it lacks, and what an invalid byte
// sequence reads back as.
inline constexpr char kSubstituteByte = '?';

// The text's code page 936 bytes: one byte per ASCII or other single-byte character,
// lead and trail byte per double-byte character, the substitute for a character the
// code page lacks. The empty text gives the empty byte string.
[[nodiscard]] ByteString StrToBytes(std::u16string_view text);

// Code page 936 bytes back to text. A lead byte and its trail byte read as one
// character; 0x80 reads as the euro sign, its single-byte code. A byte that starts no
// valid code reads as "?" and the walk goes on at the next byte, so the bytes after it
// are not lost. Inverse of StrToBytes for every text the code page can represent.
[[nodiscard]] std::u16string BytesToStr(std::string_view bytes);

// Number of bytes StrToBytes gives for the text.
[[nodiscard]] std::size_t AnsiLen(std::u16string_view text);

}  // namespace cellspot
