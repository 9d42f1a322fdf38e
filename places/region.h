#pragma once

#include <cstdint>
#include <optional>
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

enum class RegionKind : std::uint8_t { Area = 0, Prefecture = 1, District = 2 };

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

// How many 1e-7 degree steps of latitude, and of longitude at p's latitude, `metres` spans
// (rounded up; longitude capped at half a turn near the poles).
struct Reach {
    std::int32_t lat = 0;
    std::int32_t lon = 0;
};
[[nodiscard]] Reach reachAt(GridPoint p, double metres);

// A point and the distance around it to look for boundaries, worked out once for all the
// regions a search tests. Distances are measured on a plane touching the earth at the
// point, good to well under a percent at a few kilometres: meant for short reaches.
struct Surroundings {
    GridPoint centre;
    double metres = 0;
    Reach reach;
    double metresPerLonStep = 0;
};
[[nodiscard]] Surroundings surroundingsOf(GridPoint p, double metres);

// The distance in metres from the centre to the region's nearest edge when it is at most
// `around.metres`, else nullopt. Only the edges filed in the latitude bands within reach
// are measured.
[[nodiscard]] std::optional<double> boundaryDistance(const Region& region,
                                                     const Surroundings& around);

}  // namespace cellspot::places
