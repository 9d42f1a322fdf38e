#include "region.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cellspot::places {
namespace {

constexpr std::int32_t kBandHeight = 200'000;  // 0.02 degrees

// Whether the edge from a to b crosses the ray from p to the east.
bool crossesEastRay(GridPoint a, GridPoint b, GridPoint p) {
    if ((a.lat > p.lat) == (b.lat > p.lat)) {
        return false;
    }
    const double t = static_cast<double>(p.lat - a.lat) / static_cast<double>(b.lat - a.lat);
    return static_cast<double>(p.lon) < a.lon + t * static_cast<double>(b.lon - a.lon);
}

// Crossings of a ray from p to the east with the ring's edges: odd means inside.
bool ringContains(const Ring& ring, GridPoint p) {
    const auto& pts = ring.points;
    const auto band = static_cast<std::size_t>((p.lat - ring.box.low.lat) / ring.bands.height);
    if (band + 1 >= ring.bands.starts.size()) {
        return false;
    }
    bool inside = false;
    for (std::uint32_t k = ring.bands.starts[band]; k < ring.bands.starts[band + 1]; ++k) {
        const std::uint32_t i = ring.bands.edges[k];
        if (crossesEastRay(pts[i], pts[(i + 1) % pts.size()], p)) {
            inside = !inside;
        }
    }
    return inside;
}

// Files each edge under every band its latitudes span, in two passes over flat arrays.
EdgeBands fileEdges(const std::vector<GridPoint>& points, const Box& box) {
    EdgeBands bands;
    bands.height = kBandHeight;
    const auto bandOf = [&](std::int32_t lat) {
        return static_cast<std::size_t>((lat - box.low.lat) / kBandHeight);
    };
    const auto forEachBand = [&](auto&& visit) {
        for (std::uint32_t i = 0; i < points.size(); ++i) {
            const GridPoint a = points[i];
            const GridPoint b = points[(i + 1) % points.size()];
            for (std::size_t band = bandOf(std::min(a.lat, b.lat));
                 band <= bandOf(std::max(a.lat, b.lat)); ++band) {
                visit(band, i);
            }
        }
    };
    bands.starts.assign(bandOf(box.high.lat) + 2, 0);
    forEachBand([&](std::size_t band, std::uint32_t) { ++bands.starts[band + 1]; });
    for (std::size_t band = 1; band < bands.starts.size(); ++band) {
        bands.starts[band] += bands.starts[band - 1];
    }
    bands.edges.resize(bands.starts.back());
    std::vector<std::uint32_t> next(bands.starts.begin(), bands.starts.end() - 1);
    forEachBand([&](std::size_t band, std::uint32_t edge) { bands.edges[next[band]++] = edge; });
    return bands;
}

constexpr double kPi = 3.14159265358979323846;
// The earth's mean radius (IUGG), so a 1e-7 degree step of latitude is about 1.1 cm.
constexpr double kMetresPerStep = 6'371'008.8 * kPi / 180.0 / 1e7;

double cosineOfLatitude(GridPoint p) {
    return std::cos(static_cast<double>(p.lat) * 1e-7 * kPi / 180.0);
}

// A point in metres east and north of the origin of a local plane.
struct Metres {
    double x = 0;
    double y = 0;
};

// The squared distance from the origin to the segment from a to b.
double squaredDistanceToSegment(Metres a, Metres b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    const double t = length > 0 ? std::clamp(-(a.x * dx + a.y * dy) / length, 0.0, 1.0) : 0.0;
    const double x = a.x + t * dx;
    const double y = a.y + t * dy;
    return x * x + y * y;
}

// The smallest squared distance from the centre to the ring's edges filed in the bands
// within reach of its latitude; `best` when none is nearer.
double nearestEdge(const Ring& ring, const Surroundings& around, double best) {
    const GridPoint p = around.centre;
    const std::int32_t low = std::max(ring.box.low.lat, p.lat - around.reach.lat);
    const std::int32_t high = std::min(ring.box.high.lat, p.lat + around.reach.lat);
    if (low > high) {
        return best;
    }
    const auto toMetres = [&](GridPoint q) {
        return Metres{(static_cast<double>(q.lon) - p.lon) * around.metresPerLonStep,
                      (static_cast<double>(q.lat) - p.lat) * kMetresPerStep};
    };
    // An edge wholly to one side of the box of the reach is farther than the reach: ruled
    // out by comparing integers, before any arithmetic in metres.
    const std::int64_t west = std::int64_t{p.lon} - around.reach.lon;
    const std::int64_t east = std::int64_t{p.lon} + around.reach.lon;
    const auto outside = [&](GridPoint a, GridPoint b) {
        return (a.lat < low && b.lat < low) || (a.lat > high && b.lat > high) ||
               (a.lon < west && b.lon < west) || (a.lon > east && b.lon > east);
    };
    const auto& pts = ring.points;
    const auto first = static_cast<std::size_t>((low - ring.box.low.lat) / ring.bands.height);
    const auto last = static_cast<std::size_t>((high - ring.box.low.lat) / ring.bands.height);
    for (std::size_t band = first; band <= last && band + 1 < ring.bands.starts.size(); ++band) {
        for (std::uint32_t k = ring.bands.starts[band]; k < ring.bands.starts[band + 1]; ++k) {
            const std::uint32_t i = ring.bands.edges[k];
            const GridPoint a = pts[i];
            const GridPoint b = pts[i + 1 == pts.size() ? 0 : i + 1];
            if (!outside(a, b)) {
                best = std::min(best, squaredDistanceToSegment(toMetres(a), toMetres(b)));
            }
        }
    }
    return best;
}

}  // namespace

Reach reachAt(GridPoint p, double metres) {
    constexpr double kHalfTurn = 180e7;
    const double lat = metres / kMetresPerStep;
    const double cosine = cosineOfLatitude(p);
    const double lon = cosine * kHalfTurn > lat ? lat / cosine : kHalfTurn;
    return {static_cast<std::int32_t>(std::ceil(lat)), static_cast<std::int32_t>(std::ceil(lon))};
}

Surroundings surroundingsOf(GridPoint p, double metres) {
    return {p, metres, reachAt(p, metres), kMetresPerStep * cosineOfLatitude(p)};
}

std::optional<double> boundaryDistance(const Region& region, const Surroundings& around) {
    if (!withinReach(region.box, around)) {
        return std::nullopt;
    }
    double best = std::numeric_limits<double>::infinity();
    for (const Ring& ring : region.rings) {
        if (withinReach(ring.box, around)) {
            best = nearestEdge(ring, around, best);
        }
    }
    const double distance = std::sqrt(best);
    return distance <= around.metres ? std::optional(distance) : std::nullopt;
}

GridPoint toGridPoint(double lat, double lon) {
    return {static_cast<std::int32_t>(std::lround(lon * 1e7)),
            static_cast<std::int32_t>(std::lround(lat * 1e7))};
}

Box boxOf(const std::vector<GridPoint>& points) {
    Box box{points.front(), points.front()};
    for (const GridPoint p : points) {
        box.low = {std::min(box.low.lon, p.lon), std::min(box.low.lat, p.lat)};
        box.high = {std::max(box.high.lon, p.lon), std::max(box.high.lat, p.lat)};
    }
    return box;
}

Ring makeRing(std::vector<GridPoint> points) {
    Ring ring;
    ring.box = boxOf(points);
    ring.bands = fileEdges(points, ring.box);
    ring.points = std::move(points);
    return ring;
}

bool contains(const Region& region, GridPoint p) {
    if (!region.box.contains(p)) {
        return false;
    }
    bool inside = false;
    for (const Ring& ring : region.rings) {
        if (ring.box.contains(p) && ringContains(ring, p)) {
            inside = !inside;
        }
    }
    return inside;
}

}  // namespace cellspot::places
