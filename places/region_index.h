#pragma once

#include <cstdint>
#include <vector>

#include "region.h"

// Regions filed under the 1-degree squares their rings' boxes touch, so a lookup tests
// the few regions of one square instead of all of them.
namespace cellspot::places {

class RegionIndex {
  public:
    explicit RegionIndex(std::vector<Region> regions);

    // The first region that contains p and passes `accept`, or nullptr.
    template <typename Accept>
    [[nodiscard]] const Region* find(GridPoint p, Accept accept) const {
        const std::size_t square = squareOf(p);
        for (std::uint32_t i = starts_[square]; i < starts_[square + 1]; ++i) {
            const Region& region = regions_[ids_[i]];
            if (accept(region) && contains(region, p)) {
                return &region;
            }
        }
        return nullptr;
    }

    [[nodiscard]] std::size_t size() const { return regions_.size(); }

  private:
    [[nodiscard]] static std::size_t squareOf(GridPoint p);

    std::vector<Region> regions_;
    std::vector<std::uint32_t> starts_;  // square s holds ids_[starts_[s] .. starts_[s + 1])
    std::vector<std::uint32_t> ids_;
};

}  // namespace cellspot::places
