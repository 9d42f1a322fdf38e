/*
 * Implements RC4: the constructor shuffles state_ by the key, and apply keeps stirring it while
 * producing keystream. i_ and j_ persist, so successive calls continue one stream.
 */
#include "rc4.h"

#include <numeric>
#include <utility>

namespace cellspot {

Rc4::Rc4(std::string_view key) {
    std::iota(state_.begin(), state_.end(), std::uint8_t{0});
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < state_.size(); ++i) {
        j = static_cast<std::uint8_t>(j + state_[i] +
                                      static_cast<std::uint8_t>(key[i % key.size()]));
        std::swap(state_[i], state_[j]);
    }
}

void Rc4::apply(std::span<std::uint8_t> data) {
    for (std::uint8_t& byte : data) {
        // The casts wrap the indexes modulo 256, keeping them inside state_.
        i_ = static_cast<std::uint8_t>(i_ + 1);
        j_ = static_cast<std::uint8_t>(j_ + state_[i_]);
        std::swap(state_[i_], state_[j_]);
        byte ^= state_[static_cast<std::uint8_t>(state_[i_] + state_[j_])];
    }
}

}  // namespace cellspot
