#include "tile_id.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace cellspot::pmtiles {
namespace {

// How many tiles all zooms below this one hold: (4^zoom - 1) / 3.
std::uint64_t tilesBelow(int zoom) {
    return ((std::uint64_t{1} << (2U * static_cast<unsigned>(zoom))) - 1) / 3;
}

}  // namespace

bool inGrid(int zoom, std::uint64_t x, std::uint64_t y) {
    if (zoom < 0 || zoom > kMaxZoom) {
        return false;
    }
    const std::uint64_t side = std::uint64_t{1} << static_cast<unsigned>(zoom);
    return x < side && y < side;
}

// The Hilbert curve's index of (x, y) on a side of n cells: quadrant by quadrant from the
// largest, each time turning the rest so the lower quadrants read as a whole curve.
std::uint64_t tileId(int zoom, std::uint32_t x, std::uint32_t y) {
    if (!inGrid(zoom, x, y)) {
        throw std::invalid_argument("no tile " + std::to_string(zoom) + "/" + std::to_string(x) +
                                    "/" + std::to_string(y) + ": outside that zoom's grid");
    }
    const std::uint64_t n = std::uint64_t{1} << static_cast<unsigned>(zoom);
    std::uint64_t cx = x;
    std::uint64_t cy = y;
    std::uint64_t index = 0;
    for (std::uint64_t s = n / 2; s > 0; s /= 2) {
        const std::uint64_t rx = (cx & s) != 0 ? 1 : 0;
        const std::uint64_t ry = (cy & s) != 0 ? 1 : 0;
        index += s * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                cx = n - 1 - cx;
                cy = n - 1 - cy;
            }
            std::swap(cx, cy);
        }
    }
    return tilesBelow(zoom) + index;
}

std::optional<TileXyz> tileXyz(std::uint64_t id) {
    int zoom = 0;
    while (zoom < kMaxZoom && id >= tilesBelow(zoom + 1)) {
        ++zoom;
    }
    const std::uint64_t index = id - tilesBelow(zoom);
    const std::uint64_t n = std::uint64_t{1} << static_cast<unsigned>(zoom);
    if (index >= n * n) {
        return std::nullopt;
    }
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t t = index;
    for (std::uint64_t s = 1; s < n; s *= 2) {
        const std::uint64_t rx = 1 & (t / 2);
        const std::uint64_t ry = 1 & (t ^ rx);
        if (ry == 0) {
            if (rx == 1) {
                x = s - 1 - x;
                y = s - 1 - y;
            }
            std::swap(x, y);
        }
        x += s * rx;
        y += s * ry;
        t /= 4;
    }
    return TileXyz{zoom, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
}

}  // namespace cellspot::pmtiles
