/*
 * Files regions under a grid of 1-degree squares, 360 columns by 180 rows, numbered row by row
 * from the south-west. The constructor builds the lists once; lookups then turn a point, or the
 * reach around it, into square numbers and walk those lists. Filing and lookup must number squares
 * alike, or regions would be missed.
 */
#include "region_index.h"

#include <algorithm>

namespace cellspot::places {
namespace {

constexpr int kColumns = 360;
constexpr int kRows = 180;
constexpr std::int64_t kDegree = 10'000'000;

// kDegree is 64 bits wide, so the sum does not overflow: 139.7 degrees gives 3,197,000,000 and
// column 319. Exactly 180 degrees would give 360 and is clamped to 359.
int column(std::int32_t lon) {
    return std::clamp(static_cast<int>((lon + 180 * kDegree) / kDegree), 0, kColumns - 1);
}

int gridRow(std::int32_t lat) {
    return std::clamp(static_cast<int>((lat + 90 * kDegree) / kDegree), 0, kRows - 1);
}

// The squares a region's rings touch, each once.
std::vector<std::size_t> squaresOf(const Region& region) {
    std::vector<std::size_t> touched;
    for (const Ring& ring : region.rings) {
        for (int r = gridRow(ring.box.low.lat); r <= gridRow(ring.box.high.lat); ++r) {
            for (int c = column(ring.box.low.lon); c <= column(ring.box.high.lon); ++c) {
                touched.push_back(static_cast<std::size_t>(r) * kColumns + c);
            }
        }
    }
    // Two rings can touch the same square, and without this the region would be filed there twice.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    return touched;
}

}  // namespace

std::size_t RegionIndex::squareAt(int row, int column) {
    return static_cast<std::size_t>(row) * kColumns + column;
}

std::size_t RegionIndex::squareOf(GridPoint p) {
    return squareAt(gridRow(p.lat), column(p.lon));
}

RegionIndex::Squares RegionIndex::squaresAround(const Surroundings& around) {
    const GridPoint p = around.centre;
    const Reach reach = around.reach;
    const auto clampLat = [](std::int64_t lat) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(lat, -90 * kDegree, 90 * kDegree));
    };
    const auto clampLon = [](std::int64_t lon) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(lon, -180 * kDegree, 180 * kDegree));
    };
    // Added in 64 bits and clamped before narrowing, since a longitude plus its reach can exceed
    // 32 bits.
    return {gridRow(clampLat(std::int64_t{p.lat} - reach.lat)),
            gridRow(clampLat(std::int64_t{p.lat} + reach.lat)),
            column(clampLon(std::int64_t{p.lon} - reach.lon)),
            column(clampLon(std::int64_t{p.lon} + reach.lon))};
}

RegionIndex::RegionIndex(std::vector<Region> regions) : regions_(std::move(regions)) {
    boxes_.reserve(regions_.size());
    for (const Region& region : regions_) {
        boxes_.push_back(region.box);
    }
    std::vector<std::vector<std::size_t>> touched;
    touched.reserve(regions_.size());
    starts_.assign(static_cast<std::size_t>(kColumns) * kRows + 1, 0);
    for (const Region& region : regions_) {
        touched.push_back(squaresOf(region));
        for (const std::size_t square : touched.back()) {
            ++starts_[square + 1];
        }
    }
    // Turns counts into start positions. Were there three squares with 2, 0 and 1 regions, 0 2 0 1
    // would become 0 2 2 3.
    for (std::size_t square = 1; square < starts_.size(); ++square) {
        starts_[square] += starts_[square - 1];
    }
    ids_.resize(starts_.back());
    // A moving copy of the starts, so starts_ stays intact. Ids go in ascending, so each square
    // keeps the regions' given order.
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (std::uint32_t id = 0; id < regions_.size(); ++id) {
        for (const std::size_t square : touched[id]) {
            ids_[next[square]++] = id;
        }
    }
}

}  // namespace cellspot::places
