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
            // The boxes lie apart from the regions, so ruling a region out touches 16 bytes.
            if (!boxes_[ids_[i]].contains(p)) {
                continue;
            }
            const Region& region = regions_[ids_[i]];
            if (accept(region) && contains(region, p)) {
                return &region;
            }
        }
        return nullptr;
    }

    // Of the regions that pass `accept`, the one whose boundary comes nearest to p if that
    // is at most `reachMetres` away (a few kilometres at most), or nullptr.
    template <typename Accept>
    [[nodiscard]] const Region* nearest(GridPoint p, double reachMetres, Accept accept) const {
        const Region* best = nullptr;
        Surroundings around = surroundingsOf(p, reachMetres);
        const Squares squares = squaresAround(around);
        for (int r = squares.firstRow; r <= squares.lastRow; ++r) {
            for (int c = squares.firstColumn; c <= squares.lastColumn; ++c) {
                const std::size_t square = squareAt(r, c);
                for (std::uint32_t i = starts_[square]; i < starts_[square + 1]; ++i) {
                    if (!withinReach(boxes_[ids_[i]], around)) {
                        continue;
                    }
                    const Region& region = regions_[ids_[i]];
                    if (&region == best || !accept(region)) {
                        continue;
                    }
                    if (const auto distance = boundaryDistance(region, around)) {
                        best = &region;
                        around.metres = *distance;  // only nearer ones from now on
                    }
                }
            }
        }
        return best;
    }

    [[nodiscard]] std::size_t size() const { return regions_.size(); }
    [[nodiscard]] const std::vector<Region>& regions() const { return regions_; }

  private:
    struct Squares {
        int firstRow = 0;
        int lastRow = 0;
        int firstColumn = 0;
        int lastColumn = 0;
    };
    [[nodiscard]] static std::size_t squareOf(GridPoint p);
    [[nodiscard]] static std::size_t squareAt(int row, int column);
    // The squares that the box of the reach around the centre touches.
    [[nodiscard]] static Squares squaresAround(const Surroundings& around);

    std::vector<Region> regions_;
    std::vector<Box> boxes_;             // regions_[i].box
    std::vector<std::uint32_t> starts_;  // square s holds ids_[starts_[s] .. starts_[s + 1])
    std::vector<std::uint32_t> ids_;
};

}  // namespace cellspot::places
