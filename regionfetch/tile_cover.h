#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Which tiles of a web-mercator pyramid a longitude/latitude box touches, as runs of
// PMTiles tile ids.
namespace cellspot::regionfetch {

// Degrees, WGS-84; west < east and south < north (a box across the 180th meridian is two).
struct Bbox {
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;

    bool operator==(const Bbox&) const = default;
};

// "W,S,E,N" in degrees. Fails with a sentence for another shape, a number out of range
// (longitude beyond ±180, latitude beyond ±90), or W >= E or S >= N.
[[nodiscard]] std::variant<Bbox, std::string> parseBbox(std::string_view text);

// Whether the boxes share any area.
[[nodiscard]] bool overlaps(const Bbox& a, const Bbox& b);

// "W,S,E,N" with up to 7 decimals, as parseBbox reads it.
[[nodiscard]] std::string formatBbox(const Bbox& box);

// The columns and rows (y from the north) of one zoom's tiles that the box touches.
struct TileSpan {
    std::uint32_t minX = 0;
    std::uint32_t maxX = 0;
    std::uint32_t minY = 0;
    std::uint32_t maxY = 0;
};
[[nodiscard]] TileSpan tileSpan(const Bbox& box, int zoom);

// Inclusive run of tile ids.
struct IdRun {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    bool operator==(const IdRun&) const = default;
};

// The ids of every tile the box touches at zooms minZoom to maxZoom (0 to 31), ascending,
// neighbouring runs joined. Their count grows with the box's outline, not its area: a
// quarter of the grid held whole is one run.
[[nodiscard]] std::vector<IdRun> coverIds(const Bbox& box, int minZoom, int maxZoom);

// How many ids the runs hold.
[[nodiscard]] std::uint64_t idCount(const std::vector<IdRun>& runs);

}  // namespace cellspot::regionfetch
