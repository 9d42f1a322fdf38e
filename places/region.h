#pragma once

#include <cstdint>
#include <vector>

#include "place.h"

// A named area and its boundary: rings of points in 1e-7 degrees, read with the even-odd
// rule, so holes and islands need no separate marks.
namespace cellspot::places {

struct GridPoint {
    std::int32_t lon = 0;
    std::int32_t lat = 0;
};

struct Box {
    GridPoint low;
    GridPoint high;

    [[nodiscard]] bool contains(GridPoint p) const {
        return p.lon >= low.lon && p.lon <= high.lon && p.lat >= low.lat && p.lat <= high.lat;
    }
};

// A ring's edges filed by latitude band, so that a point is tested against the few edges
// that span its latitude instead of all of them.
struct EdgeBands {
    std::int32_t height = 1;
    std::vector<std::uint32_t> starts;  // band b holds edges[starts[b] .. starts[b + 1])
    std::vector<std::uint32_t> edges;   // edge i runs from point i to point i + 1 (wrapping)
};

struct Ring {
    std::vector<GridPoint> points;
    Box box;
    EdgeBands bands;
};

// Makes a ring of the points, with its box and its edges filed by band.
[[nodiscard]] Ring makeRing(std::vector<GridPoint> points);

enum class RegionKind : std::uint8_t { Area = 0, Prefecture = 1 };

struct Region {
    RegionKind kind = RegionKind::Area;
    Place place;
    std::vector<Ring> rings;
    Box box;
};

[[nodiscard]] GridPoint toGridPoint(double lat, double lon);
[[nodiscard]] Box boxOf(const std::vector<GridPoint>& points);

// Whether p lies inside the region's boundary (points on an edge may go either way).
[[nodiscard]] bool contains(const Region& region, GridPoint p);

}  // namespace cellspot::places
