#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// MD5 message digest (RFC 1321).
namespace cellspot {

// Incremental MD5: feed bytes in any number of pieces, then take the digest once.
class Md5 {
  public:
    using Digest = std::array<std::uint8_t, 16>;

    void update(std::string_view bytes);
    // The digest of everything fed so far; the object is spent afterwards.
    [[nodiscard]] Digest final();

    [[nodiscard]] static std::string toHex(const Digest& digest);

  private:
    void transform(const std::uint8_t* block);

    std::array<std::uint32_t, 4> state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::array<std::uint8_t, 64> buffer_{};
    std::uint64_t length_ = 0;  // bytes fed so far
};

// The digest of a text over its code page 936 bytes, as 32 lowercase hex digits.
class Md5_Class {
  public:
    [[nodiscard]] std::u16string MD5(std::u16string_view sMessage) const;
};

// Lowercase hex MD5 of the text's code page 936 bytes (see StrToBytes), the digest
// the token scheme and its peer compute over the same bytes.
[[nodiscard]] std::u16string Php_MD5(std::u16string_view str);

// Lowercase hex MD5 of raw bytes.
[[nodiscard]] std::string md5Hex(std::string_view bytes);

}  // namespace cellspot
