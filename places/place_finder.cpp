#include "place_finder.h"

#include <algorithm>
#include <cmath>

#include "region_file.h"

namespace cellspot::places {
namespace {

std::vector<Region> regionsOfKind(std::vector<Region>& all, RegionKind kind) {
    std::vector<Region> kept;
    for (Region& region : all) {
        if (region.kind == kind) {
            kept.push_back(std::move(region));
        }
    }
    return kept;
}

bool isCoordinate(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90 && std::abs(lon) <= 180;
}

}  // namespace

PlaceFinder::PlaceFinder(std::vector<Region> regions)
    : areas_(regionsOfKind(regions, RegionKind::Area)),
      prefectures_(regionsOfKind(regions, RegionKind::Prefecture)) {}

PlaceFinder PlaceFinder::fromFile(const std::string& path) {
    return PlaceFinder(readRegionFile(path));
}

std::optional<Place> PlaceFinder::find(double lat, double lon) const {
    if (!isCoordinate(lat, lon)) {
        return std::nullopt;
    }
    const GridPoint point = toGridPoint(lat, lon);
    const auto any = [](const Region&) { return true; };
    const Region* area = areas_.find(point, any);
    if (area == nullptr) {
        area = areas_.nearest(point, kShoreReachMetres, any);
    }
    if (area == nullptr) {
        return std::nullopt;
    }
    Place place = area->place;
    if (place.city.empty() && !place.provinceCode.empty()) {
        const auto ofProvince = [&](const Region& candidate) {
            return candidate.place.provinceCode == place.provinceCode;
        };
        const Region* prefecture = prefectures_.find(point, ofProvince);
        if (prefecture == nullptr) {
            prefecture = prefectures_.nearest(point, kShoreReachMetres, ofProvince);
        }
        if (prefecture != nullptr) {
            place.city = prefecture->place.city;
            place.cityCode = prefecture->place.cityCode;
        }
    }
    return place;
}

}  // namespace cellspot::places
