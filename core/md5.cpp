/*
 * Computes MD5 over bytes fed in pieces and renders the result as hex. update gathers input into
 * 64-byte blocks, parking a partial block in buffer_, and transform folds each full block into the
 * four words of state_. final pushes its padding through update as well, so it changes the same
 * state and length it reads. The text entry points convert UTF-16 to code page 936 bytes first and
 * hash those.
 */
#include "md5.h"

#include <bit>
#include <cstring>

#include "text_codecs.h"

namespace cellspot {
namespace {

// Per-step shift amounts and sine-derived constants, RFC 1321 section 3.4.
constexpr std::array<std::uint32_t, 64> kShift = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

constexpr std::array<std::uint32_t, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kLengthOffset = 56;

}  // namespace

// Reads exactly 64 bytes from block, so callers must have a whole block ready.
void Md5::transform(const std::uint8_t* block) {
    std::array<std::uint32_t, 16> words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Words are assembled little-endian whatever the host order: bytes 01 02 03 04 give
        // 0x04030201.
        words[i] = static_cast<std::uint32_t>(block[i * 4]) |
                   (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
                   (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) |
                   (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    }
    std::uint32_t a = state_[0];
    std::uint32_t b = state_[1];
    std::uint32_t c = state_[2];
    std::uint32_t d = state_[3];
    for (std::uint32_t step = 0; step < 64; ++step) {
        std::uint32_t mixed = 0;
        std::uint32_t wordIndex = 0;
        if (step < 16) {
            mixed = (b & c) | (~b & d);
            wordIndex = step;
        } else if (step < 32) {
            mixed = (d & b) | (~d & c);
            // Each later round visits all 16 words in its own order: steps 16 and 17 take words 1
            // and 6, step 32 takes word 5, step 49 takes word 7.
            wordIndex = (5 * step + 1) % 16;
        } else if (step < 48) {
            mixed = b ^ c ^ d;
            wordIndex = (3 * step + 5) % 16;
        } else {
            mixed = c ^ (b | ~d);
            wordIndex = (7 * step) % 16;
        }
        const std::uint32_t rotated =
            std::rotl(a + mixed + kSine[step] + words[wordIndex], static_cast<int>(kShift[step]));
        // The order matters: c must take the old b before b grows by the rotated sum.
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::update(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t remaining = bytes.size();
    // Bytes already waiting in buffer_; this has to be read before length_ counts the new ones.
    std::size_t filled = length_ % kBlockSize;
    length_ += remaining;
    if (filled > 0) {
        const std::size_t take = std::min(remaining, kBlockSize - filled);
        std::memcpy(buffer_.data() + filled, data, take);
        data += take;
        remaining -= take;
        filled += take;
        if (filled < kBlockSize) {
            return;
        }
        transform(buffer_.data());
    }
    while (remaining >= kBlockSize) {
        transform(data);
        data += kBlockSize;
        remaining -= kBlockSize;
    }
    // Here the buffer is empty or its block was just consumed, so the rest, at most 63 bytes,
    // starts a new one.
    std::memcpy(buffer_.data(), data, remaining);
}

Md5::Digest Md5::final() {
    // Taken before the padding goes through update, which would add the padding to length_.
    const std::uint64_t bitLength = length_ * 8;
    const std::size_t filled = length_ % kBlockSize;
    // Padding runs up to offset 56 of a block, leaving 8 bytes for the length. With 3 bytes filled
    // it is 53, so 3 + 53 + 8 = 64; with 56 filled it is 64 and spills into a second block, 56 +
    // 64 + 8 = 128. It is never less than 1, so the 0x80 marker has room.
    const std::size_t padding =
        (filled < kLengthOffset ? kLengthOffset : kLengthOffset + kBlockSize) - filled;
    std::string tail(padding + 8, '\0');
    tail[0] = static_cast<char>(0x80);
    for (std::size_t i = 0; i < 8; ++i) {
        tail[padding + i] = static_cast<char>((bitLength >> (8 * i)) & 0xFF);
    }
    update(tail);
    Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // Low byte of each state word first, mirroring how transform loads its words.
        digest[i] = static_cast<std::uint8_t>((state_[i / 4] >> (8 * (i % 4))) & 0xFF);
    }
    return digest;
}

std::string Md5::toHex(const Digest& digest) {
    static constexpr std::string_view kHexDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        hex.push_back(kHexDigits[byte >> 4]);
        hex.push_back(kHexDigits[byte & 0x0F]);
    }
    return hex;
}

std::string md5Hex(std::string_view bytes) {
    Md5 md5;
    md5.update(bytes);
    return Md5::toHex(md5.final());
}

std::u16string Md5_Class::MD5(std::u16string_view sMessage) const {
    const std::string hex = md5Hex(StrToBytes(sMessage));
    // Hex digits are ASCII, so widening each char gives the same character in UTF-16.
    return {hex.begin(), hex.end()};
}

std::u16string Php_MD5(std::u16string_view str) {
    return Md5_Class{}.MD5(str);
}

}  // namespace cellspot
