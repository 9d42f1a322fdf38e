#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What must hold for every input; a broken property is a finding, like a crash.
namespace cellspot::fuzz {

inline void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "fuzz property broken: %s\n", property);
        std::abort();
    }
}

// Bytes taken two at a time as UTF-16 code units, any value, lone surrogates included.
inline std::u16string codeUnitsOf(std::string_view bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

// Bytes taken one at a time as code units U+0000 to U+00FF, the way an address or a
// token arrives.
inline std::u16string latin1Of(std::string_view bytes) {
    return {bytes.begin(), bytes.end()};
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};  // NOLINT: libFuzzer hands bytes
}

}  // namespace cellspot::fuzz
