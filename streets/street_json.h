#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "celldb/cell_lookup.h"
#include "streets/street_finder.h"

// The street and the locality in an answer's places, and in words for pages.
namespace cellspot::streets {

// Said of a position too coarse to name a street by (an area estimate, a wide cell).
inline constexpr const char* kAreaEstimateWords = "区域估计";

// "示例镇 示例一路附近", "示例一路附近", "示例镇附近"; empty when nothing is near.
[[nodiscard]] std::string nearWords(const StreetPlace& place);

// What a position's street answer says in a lookup's JSON: with `found`, the keys "street"
// {"name", "distance_m"}, "locality" {"name", "distance_m"} (null when none is near) and
// "near" (nearWords, absent when empty), and the maps they come from appended to
// "sources"; without (too coarse a position), "street" and "locality" null and "near"
// kAreaEstimateWords.
void putStreetPlace(nlohmann::json& place, const std::optional<StreetPlace>& found);

// Adds the street answer to the "place" of every cell, learnt cell and area estimate of a
// lookup's JSON that has one (see places::addPlaces); cells wider than kMostAccuracyMetres
// and the area estimate get none. Without a finder, nothing is added.
void addStreets(nlohmann::json& lookup, const celldb::LookupResult& result,
                const StreetFinder* finder);

}  // namespace cellspot::streets
