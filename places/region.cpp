#include "region.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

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
