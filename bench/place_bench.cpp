// Place lookups through the 1-degree index against the anchor, testing every boundary in
// turn, and with the county-level districts against the same boundaries without them (the
// lookups as they were before districts); then how many prefecture label points name their
// own prefecture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>

#include "places/place_finder.h"
#include "places/place_source.h"
#include "places/region_file.h"

namespace {

using cellspot::places::PlaceFinder;
using cellspot::places::PlaceSource;
using cellspot::places::Region;

// Points where cells are: mostly in China's populated east, some anywhere in its box.
std::vector<std::pair<double, double>> cellLikePoints() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> east(0, 1);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 4096; ++i) {
        const bool populated = i % 4 != 0;
        const double lat = populated ? 22 + 18 * east(random) : 18 + 35 * east(random);
        const double lon = populated ? 104 + 18 * east(random) : 74 + 60 * east(random);
        points.emplace_back(lat, lon);
    }
    return points;
}

const PlaceFinder& finder() {
    static const PlaceFinder instance = PlaceFinder::fromFile(PlaceSource::defaultPath());
    return instance;
}

// The same boundaries without the districts: the anchor for what districts cost.
const PlaceFinder& finderWithoutDistricts() {
    static const PlaceFinder instance = [] {
        auto regions = cellspot::places::readRegionFile(PlaceSource::defaultPath());
        std::erase_if(regions, [](const Region& region) {
            return region.kind == cellspot::places::RegionKind::District;
        });
        return PlaceFinder(std::move(regions));
    }();
    return instance;
}

void findEach(benchmark::State& state, const std::vector<std::pair<double, double>>& points,
              const PlaceFinder& with = finder()) {
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [lat, lon] = points[i++ % points.size()];
        benchmark::DoNotOptimize(with.find(lat, lon));
    }
}

void BM_FindPlaceIndexed(benchmark::State& state) {
    findEach(state, cellLikePoints());
}
BENCHMARK(BM_FindPlaceIndexed);

void BM_FindPlaceWithoutDistricts(benchmark::State& state) {
    findEach(state, cellLikePoints(), finderWithoutDistricts());
}
BENCHMARK(BM_FindPlaceWithoutDistricts);

// Points where most cells are: the populated east, where districts are small and many.
std::vector<std::pair<double, double>> populatedPoints() {
    std::mt19937 random(13);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 4096; ++i) {
        points.emplace_back(22 + 18 * unit(random), 110 + 12 * unit(random));
    }
    return points;
}

void BM_FindPlacePopulated(benchmark::State& state) {
    findEach(state, populatedPoints());
}
BENCHMARK(BM_FindPlacePopulated);

void BM_FindPlacePopulatedWithoutDistricts(benchmark::State& state) {
    findEach(state, populatedPoints(), finderWithoutDistricts());
}
BENCHMARK(BM_FindPlacePopulatedWithoutDistricts);

// Points off China's coast that no boundary holds, from the harbour's edge to open sea: the
// worst case, where a lookup has to look for land nearby.
std::vector<std::pair<double, double>> seaPoints() {
    const std::vector<Region> regions =
        cellspot::places::readRegionFile(PlaceSource::defaultPath());
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::pair<double, double>> points;
    while (points.size() < 1024) {
        const double lat = 18 + 23 * unit(random);
        const double lon = 108 + 16 * unit(random);
        const auto p = cellspot::places::toGridPoint(lat, lon);
        if (std::none_of(regions.begin(), regions.end(), [&](const Region& region) {
                return region.kind == cellspot::places::RegionKind::Area &&
                       cellspot::places::contains(region, p);
            })) {
            points.emplace_back(lat, lon);
        }
    }
    return points;
}

void BM_FindPlaceAtSea(benchmark::State& state) {
    static const auto points = seaPoints();
    findEach(state, points);
}
BENCHMARK(BM_FindPlaceAtSea);

void BM_FindPlaceAtSeaWithoutDistricts(benchmark::State& state) {
    static const auto points = seaPoints();
    findEach(state, points, finderWithoutDistricts());
}
BENCHMARK(BM_FindPlaceAtSeaWithoutDistricts);

// Crossings of a ray to the east with every edge of every ring: odd means inside.
bool containsByAllEdges(const Region& region, cellspot::places::GridPoint p) {
    bool inside = false;
    for (const auto& ring : region.rings) {
        const auto& pts = ring.points;
        for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            if ((pts[i].lat > p.lat) != (pts[j].lat > p.lat) &&
                p.lon < pts[i].lon + static_cast<double>(p.lat - pts[i].lat) /
                                         (pts[j].lat - pts[i].lat) * (pts[j].lon - pts[i].lon)) {
                inside = !inside;
            }
        }
    }
    return inside;
}

// The anchor: every area whose box holds the point tested edge by edge, as without an index.
void BM_FindPlaceScanning(benchmark::State& state) {
    static const std::vector<Region> regions =
        cellspot::places::readRegionFile(PlaceSource::defaultPath());
    const auto points = cellLikePoints();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [lat, lon] = points[i++ % points.size()];
        const auto p = cellspot::places::toGridPoint(lat, lon);
        const Region* found = nullptr;
        for (const Region& region : regions) {
            if (region.kind == cellspot::places::RegionKind::Area && region.box.contains(p) &&
                containsByAllEdges(region, p)) {
                found = &region;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindPlaceScanning);

void BM_ReadBoundaries(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlaceFinder::fromFile(PlaceSource::defaultPath()));
    }
}
BENCHMARK(BM_ReadBoundaries)->Unit(benchmark::kMillisecond);

// Place names as the search box gets them, through the finder's own regions: a city, a
// district cut short, a full name, a name two districts share and one that is not known.
// BM_ReadBoundaries, in the same run, is what a first place search used to read first.
void BM_FindNamedPlace(benchmark::State& state) {
    const char* const names[] = {"杭州市", "杭州 西湖", "浙江省 杭州市 西湖区", "西湖区", "火星"};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(finder().findNamed(names[i++ % std::size(names)]));
    }
}
BENCHMARK(BM_FindNamedPlace)->Unit(benchmark::kMillisecond);

// Each prefecture's label point, from the map data, should be named with that prefecture
// and a province that holds it; the share that are is printed.
void checkLabelPoints() {
    std::ifstream file(PlaceSource::dataFolder() + "/basemap/labels.json");
    const nlohmann::json labels = nlohmann::json::parse(file);
    int checked = 0;
    int named = 0;
    for (const auto& label : labels) {
        if (label["kind"] != "city") {
            continue;
        }
        ++checked;
        const auto place = finder().find(label["lat"], label["lon"]);
        if (place && place->city == label["name"] &&
            place->cityCode.substr(0, 2) == place->provinceCode.substr(0, 2)) {
            ++named;
        } else {
            std::cerr << "label point of " << label["name"].get<std::string>() << " named "
                      << (place ? placeLine(*place) : "nothing") << '\n';
        }
    }
    std::cerr << named << " of " << checked << " prefecture label points named right\n";
}

}  // namespace

int main(int argc, char** argv) {
    checkLabelPoints();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
