/*
 * Turns a longitude/latitude box into the PMTiles ids of the tiles it touches. The box's edges
 * become fractions of the web-mercator square, then columns and rows of one zoom. A walk down the
 * quadtree from the world tile cuts that rectangle into whole nodes, one run of ids apiece, and
 * the runs are sorted and joined across zooms. Nothing is kept between calls.
 */
#include "tile_cover.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#include "pmtiles/tile_id.h"

namespace cellspot::regionfetch {
namespace {

// Web mercator's edge: the latitude where the square grid ends.
constexpr double kMercatorLatitude = 85.0511287798066;

// Trims spaces only, and the rest must be one number to its end: 13.4x is refused because parsing
// stops at the x. from_chars also reads inf and nan, hence the finiteness test.
std::optional<double> parseDegrees(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The fraction of the grid's width and height (from the north) where a point lies.
double gridX(double lon) {
    return (lon + 180.0) / 360.0;
}
// At the clamp's limits asinh(tan) is plus or minus pi, so the result runs from 0 in the north to
// 1 in the south, with 0.5 at the equator. Unclamped, the poles would land far outside the grid.
double gridY(double lat) {
    const double clamped = std::clamp(lat, -kMercatorLatitude, kMercatorLatitude);
    const double radians = clamped * std::numbers::pi / 180.0;
    return (1.0 - std::asinh(std::tan(radians)) / std::numbers::pi) / 2.0;
}

// The cell of `tiles` cells that holds the fraction; a far edge that falls exactly on a
// boundary stays in the cell before it.
std::uint32_t cellOf(double fraction, std::uint64_t tiles, bool farEdge) {
    const double scaled = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(tiles);
    double cell = std::floor(scaled);
    // With 4 tiles and fraction 0.5, scaled is 2: a near edge takes cell 2, a far edge cell 1. A
    // far edge at 0 stays there, since a negative cell could not be cast to unsigned.
    if (farEdge && cell == scaled && cell > 0) {
        cell -= 1;
    }
    // A near edge at fraction 1 would be one past the last cell, as for a box wholly south of the
    // grid.
    return static_cast<std::uint32_t>(std::min(cell, static_cast<double>(tiles - 1)));
}

// Adds the ids at `zoom` of the tiles under the node (level, x, y) that lie in span.
void coverNode(int level, std::uint32_t x, std::uint32_t y, int zoom, const TileSpan& span,
               std::vector<IdRun>& runs) {
    // At the target zoom the shift is 0 and the node is a single tile, either outside the span or
    // wholly in it, so the recursion ends there.
    const int shift = zoom - level;
    const std::uint64_t lowX = std::uint64_t{x} << shift;
    const std::uint64_t lowY = std::uint64_t{y} << shift;
    const std::uint64_t highX = lowX + (std::uint64_t{1} << shift) - 1;
    const std::uint64_t highY = lowY + (std::uint64_t{1} << shift) - 1;
    if (highX < span.minX || lowX > span.maxX || highY < span.minY || lowY > span.maxY) {
        return;
    }
    if (lowX >= span.minX && highX <= span.maxX && lowY >= span.minY && highY <= span.maxY) {
        // The Hilbert curve of a finer zoom runs through each coarser cell in one piece, so
        // the node's tiles are one run: its place on its own level's curve, scaled.
        const std::uint64_t place = pmtiles::tileId(level, x, y) - pmtiles::tileId(level, 0, 0);
        // A level 1 node at place 2, seen at zoom 3, has shift 2 and so 16 tiles, at offsets 32 to
        // 47 from that zoom's first id.
        const std::uint64_t first = pmtiles::tileId(zoom, 0, 0) + (place << (2 * shift));
        runs.push_back({first, first + (std::uint64_t{1} << (2 * shift)) - 1});
        return;
    }
    // Children are visited by column and row, not along the curve, so the runs come out unsorted.
    for (const std::uint32_t dx : {0U, 1U}) {
        for (const std::uint32_t dy : {0U, 1U}) {
            coverNode(level + 1, 2 * x + dx, 2 * y + dy, zoom, span, runs);
        }
    }
}

}  // namespace

std::variant<Bbox, std::string> parseBbox(std::string_view text) {
    std::vector<double> numbers;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        // For the last part the length is npos minus start, which substr cuts to the text's end. A
        // trailing comma leaves an empty part, which is refused.
        const auto number = parseDegrees(text.substr(start, comma - start));
        if (!number) {
            return std::string("the box is not four numbers W,S,E,N in degrees");
        }
        numbers.push_back(*number);
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (numbers.size() != 4) {
        return std::string("the box is not four numbers W,S,E,N in degrees");
    }
    const Bbox box{numbers[0], numbers[1], numbers[2], numbers[3]};
    if (std::abs(box.west) > 180 || std::abs(box.east) > 180 || std::abs(box.south) > 90 ||
        std::abs(box.north) > 90) {
        return std::string("the box reaches beyond ±180° longitude or ±90° latitude");
    }
    if (box.west >= box.east || box.south >= box.north) {
        return std::string(
            "the box's west must be less than its east and its south less than its north "
            "(a region across the 180th meridian is fetched as two)");
    }
    return box;
}

// The comparisons are strict, so boxes that only share an edge or a corner do not overlap.
bool overlaps(const Bbox& a, const Bbox& b) {
    return a.west < b.east && b.west < a.east && a.south < b.north && b.south < a.north;
}

std::string formatBbox(const Bbox& box) {
    std::array<char, 128> text{};
    // Seven significant digits, those before the point included: 123.456789 is written as
    // 123.4568.
    std::snprintf(text.data(), text.size(), "%.7g,%.7g,%.7g,%.7g", box.west, box.south, box.east,
                  box.north);
    return text.data();
}

TileSpan tileSpan(const Bbox& box, int zoom) {
    const std::uint64_t tiles = std::uint64_t{1} << zoom;
    constexpr bool kNearEdge = false;
    constexpr bool kFarEdge = true;
    // Columns count from the west and rows from the north, so west and north are the near edges.
    // At zoom 2, longitudes 0 to 90 scale to 2 and 3, and the far-edge rule leaves just column 2.
    return {cellOf(gridX(box.west), tiles, kNearEdge), cellOf(gridX(box.east), tiles, kFarEdge),
            cellOf(gridY(box.north), tiles, kNearEdge), cellOf(gridY(box.south), tiles, kFarEdge)};
}

std::vector<IdRun> coverIds(const Bbox& box, int minZoom, int maxZoom) {
    std::vector<IdRun> runs;
    for (int zoom = std::max(0, minZoom); zoom <= std::min(maxZoom, pmtiles::kMaxZoom); ++zoom) {
        const std::size_t before = runs.size();
        coverNode(0, 0, 0, zoom, tileSpan(box, zoom), runs);
        // Sorting this zoom's part is enough, because ids of a finer zoom all follow those of a
        // coarser one.
        std::sort(runs.begin() + static_cast<std::ptrdiff_t>(before), runs.end(),
                  [](const IdRun& a, const IdRun& b) { return a.first < b.first; });
    }
    std::vector<IdRun> joined;
    for (const IdRun& run : runs) {
        // Runs can also join across zooms: the whole world at zooms 0 and 1 gives 0 to 0 and 1 to
        // 4, joined as 0 to 4.
        if (!joined.empty() && joined.back().last + 1 == run.first) {
            joined.back().last = run.last;
        } else {
            joined.push_back(run);
        }
    }
    return joined;
}

std::uint64_t idCount(const std::vector<IdRun>& runs) {
    std::uint64_t count = 0;
    for (const IdRun& run : runs) {
        count += run.last - run.first + 1;
    }
    return count;
}

}  // namespace cellspot::regionfetch
