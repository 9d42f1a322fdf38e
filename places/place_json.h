#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "celldb/cell_lookup.h"
#include "place.h"
#include "place_finder.h"

namespace cellspot::places {

// {"line": "浙江省 杭州市 西湖区", "country": "中国", "country_code": "CN", "province": ...,
// "province_code": "330000", "city": ..., "city_code": ..., "district": "西湖区",
// "district_code": "330106", "district_year": 2020 (the year of the district data),
// "district_former": false (true when the current division list no longer has it),
// "district_near": {"name", "code"} (the district across a border within about 1 km)},
// levels the data lacks left out; null for a point at sea.
[[nodiscard]] nlohmann::json placeJson(const std::optional<Place>& place);

// Adds "place" to every cell of a lookup's JSON, learnt ones (their centre) too, and to its
// area estimate (the estimate's centre); with no finder (the boundaries could not be read)
// "place" is null.
void addPlaces(nlohmann::json& lookup, const celldb::LookupResult& result,
               const PlaceFinder* finder);

}  // namespace cellspot::places
