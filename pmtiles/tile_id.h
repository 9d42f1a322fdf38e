#pragma once

#include <cstdint>
#include <optional>

// Tile ids of PMTiles v3: the tiles of all lower zooms counted first, then the tile's place
// along the Hilbert curve that fills its zoom's grid. Zoom 0 is id 0; zoom 1's four tiles
// are ids 1 to 4, starting at (0, 0) and going (0, 1), (1, 1), (1, 0).
namespace cellspot::pmtiles {

// Ids fit in 64 bits up to this zoom.
inline constexpr int kMaxZoom = 31;

struct TileXyz {
    int zoom = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;  // counted from the north, as web maps ask for tiles

    bool operator==(const TileXyz&) const = default;
};

// Throws std::invalid_argument when zoom is not 0 to kMaxZoom or x or y lie outside that
// zoom's grid.
[[nodiscard]] std::uint64_t tileId(int zoom, std::uint32_t x, std::uint32_t y);

// The tile an id stands for; nullopt for ids beyond zoom kMaxZoom.
[[nodiscard]] std::optional<TileXyz> tileXyz(std::uint64_t id);

// Whether x and y lie within the grid of that zoom (and the zoom is 0 to kMaxZoom).
[[nodiscard]] bool inGrid(int zoom, std::uint64_t x, std::uint64_t y);

}  // namespace cellspot::pmtiles
