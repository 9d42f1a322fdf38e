#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cellspot {

// Raw bytes carried in a string, one byte per char (a code page 936 byte string).
using ByteString = std::string;

// Byte values indexed from 0, the form Base64 reads and writes.
using ByteArray = std::vector<std::uint8_t>;

}  // namespace cellspot
