/*
 * Turns places into JSON and attaches them to a lookup already in JSON, by position: the n-th cell
 * or learnt entry of the result supplies the coordinates for the n-th entry of the matching array.
 */
#include "place_json.h"

namespace cellspot::places {
namespace {

// A missing finder and a point without a place both end as null in the JSON, so a reader can't
// tell them apart.
std::optional<Place> placeAt(const PlaceFinder* finder, geo::LatLon point) {
    return finder != nullptr ? finder->find(point.lat, point.lon) : std::nullopt;
}

}  // namespace

nlohmann::json placeJson(const std::optional<Place>& place) {
    if (!place) {
        return nullptr;
    }
    nlohmann::json json = {{"line", placeLine(*place)}};
    const auto put = [&json](const char* key, const std::string& value) {
        if (!value.empty()) {
            json[key] = value;
        }
    };
    put("country", place->country);
    put("country_code", place->countryCode);
    put("province", place->province);
    put("province_code", place->provinceCode);
    put("city", place->city);
    put("city_code", place->cityCode);
    if (!place->district.empty()) {
        put("district", place->district);
        put("district_code", place->districtCode);
        // The flag is written even when false, so its absence means there is no district.
        json["district_year"] = place->districtYear;
        json["district_former"] = place->districtFormer;
    }
    if (!place->districtNear.empty()) {
        json["district_near"] = {{"name", place->districtNear}, {"code", place->districtNearCode}};
    }
    return json;
}

void addPlaces(nlohmann::json& lookup, const celldb::LookupResult& result,
               const PlaceFinder* finder) {
    // Stops at the shorter list; indexing a missing key inserts null, whose size is 0, so nothing
    // is added.
    for (std::size_t i = 0; i < result.cells.size() && i < lookup["cells"].size(); ++i) {
        const celldb::CellRow& row = result.cells[i].row;
        lookup["cells"][i]["place"] = placeJson(placeAt(finder, {row.lat, row.lon}));
    }
    for (std::size_t i = 0; i < result.learnt.size() && i < lookup["learnt"].size(); ++i) {
        lookup["learnt"][i]["place"] = placeJson(placeAt(finder, result.learnt[i].cell.centre));
    }
    if (result.area && lookup["area_estimate"].is_object()) {
        lookup["area_estimate"]["place"] = placeJson(placeAt(finder, result.area->centre));
    }
}

}  // namespace cellspot::places
