/*
 * Answers a point by trying the district that holds it, then the first-level area that holds it or
 * is nearest, then for a Chinese area a district close by, and last a prefecture to supply a
 * missing city. A district hit ends the search, since its record supplies the levels above. The
 * constructor sorts the regions by kind into three indexes, which the lookups then read.
 */
#include "place_finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "region_file.h"

namespace cellspot::places {
namespace {

// Moved-from regions stay in `all` with their kind intact, so a later call for another kind skips
// them; a second call for the same kind would collect emptied ones.
std::vector<Region> regionsOfKind(std::vector<Region>& all, RegionKind kind) {
    std::vector<Region> kept;
    for (Region& region : all) {
        if (region.kind == kind) {
            kept.push_back(std::move(region));
        }
    }
    return kept;
}

constexpr std::string_view kChina = "CN";

// The limits also keep toGridPoint in range: 180 degrees becomes 1,800,000,000 steps, under the
// 2,147,483,647 of a 32-bit integer.
bool isCoordinate(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90 && std::abs(lon) <= 180;
}

}  // namespace

PlaceFinder::PlaceFinder(std::vector<Region> regions)
    : areas_(regionsOfKind(regions, RegionKind::Area)),
      districts_(regionsOfKind(regions, RegionKind::District)),
      prefectures_(regionsOfKind(regions, RegionKind::Prefecture)) {}

PlaceFinder PlaceFinder::fromFile(const std::string& path) {
    return PlaceFinder(readRegionFile(path));
}

std::variant<NamedArea, std::string> PlaceFinder::findNamed(std::string_view name) const {
    const std::array<const std::vector<Region>*, 3> lists{
        &areas_.regions(), &prefectures_.regions(), &districts_.regions()};
    return findNamedArea(RegionLists(lists), name);
}

std::optional<Place> PlaceFinder::withNeighbour(const Region& district, GridPoint point) const {
    std::optional<Place> place = district.place;  // made in place: one copy of the names
    if (boundaryDistance(district, surroundingsOf(point, kNearBorderMetres))) {
        // Told apart by address, so `district` has to be the element held in districts_; a copy
        // could be named as its own neighbour.
        const auto other = [&district](const Region& candidate) { return &candidate != &district; };
        if (const Region* across = districts_.nearest(point, kNearBorderMetres, other)) {
            place->districtNear = across->place.district;
            place->districtNearCode = across->place.districtCode;
        }
    }
    return place;
}

std::optional<Place> PlaceFinder::find(double lat, double lon) const {
    if (!isCoordinate(lat, lon)) {
        return std::nullopt;
    }
    const GridPoint point = toGridPoint(lat, lon);
    const auto any = [](const Region&) { return true; };
    if (const Region* district = districts_.find(point, any)) {
        return withNeighbour(*district, point);
    }
    const Region* area = areas_.find(point, any);
    if (area == nullptr) {
        area = areas_.nearest(point, kShoreReachMetres, any);
    }
    if (area == nullptr) {
        return std::nullopt;
    }
    // Land or shore in China that the districts' clipped coastline left out; not across a
    // land border into another country, nor open sea.
    if (area->place.countryCode == kChina) {
        // A nearest district 4 km away is taken; at 6 km the area's own place is used instead.
        if (const Region* district = districts_.nearest(point, kDistrictShoreMetres, any)) {
            return district->place;
        }
    }
    Place place = area->place;
    if (place.city.empty() && !place.provinceCode.empty()) {
        // Bound to the area's province, so a point near a provincial border can't get a city from
        // the other side.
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
