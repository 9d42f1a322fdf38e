#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace cellspot {

// RC4 stream cipher: keyed once, then XORs its keystream over data in place; the same
// call enciphers and deciphers. No keystream bytes are dropped after keying.
class Rc4 {
  public:
    // key must not be empty.
    explicit Rc4(std::string_view key);

    void apply(std::span<std::uint8_t> data);

  private:
    std::array<std::uint8_t, 256> state_{};
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

}  // namespace cellspot
