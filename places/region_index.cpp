#include "region_index.h"

#include <algorithm>

namespace cellspot::places {
namespace {

constexpr int kColumns = 360;
constexpr int kRows = 180;
constexpr std::int64_t kDegree = 10'000'000;

int column(std::int32_t lon) {
    return std::clamp(static_cast<int>((lon + 180 * kDegree) / kDegree), 0, kColumns - 1);
}

int gridRow(std::int32_t lat) {
    return std::clamp(static_cast<int>((lat + 90 * kDegree) / kDegree), 0, kRows - 1);
}

}  // namespace

std::size_t RegionIndex::squareOf(GridPoint p) {
    return static_cast<std::size_t>(gridRow(p.lat)) * kColumns + column(p.lon);
}

RegionIndex::RegionIndex(std::vector<Region> regions) : regions_(std::move(regions)) {
    std::vector<std::vector<std::uint32_t>> squares(static_cast<std::size_t>(kColumns) * kRows);
    for (std::uint32_t id = 0; id < regions_.size(); ++id) {
        std::vector<std::size_t> touched;
        for (const Ring& ring : regions_[id].rings) {
            for (int r = gridRow(ring.box.low.lat); r <= gridRow(ring.box.high.lat); ++r) {
                for (int c = column(ring.box.low.lon); c <= column(ring.box.high.lon); ++c) {
                    touched.push_back(static_cast<std::size_t>(r) * kColumns + c);
                }
            }
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (const std::size_t square : touched) {
            squares[square].push_back(id);
        }
    }
    starts_.reserve(squares.size() + 1);
    starts_.push_back(0);
    for (const auto& square : squares) {
        ids_.insert(ids_.end(), square.begin(), square.end());
        starts_.push_back(static_cast<std::uint32_t>(ids_.size()));
    }
}

}  // namespace cellspot::places
