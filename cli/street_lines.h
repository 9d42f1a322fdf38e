#pragma once

#include <memory>
#include <optional>
#include <string>

#include "geo/coordinates.h"
#include "streets/street_finder.h"

// The street and locality of a position in the command line's words.
namespace cellspot::cli {

// A finder over the vector maps on this machine: the fetched regions and the package
// CELLSPOT_TILES names (pmtiles:/mbtiles:), opened once.
[[nodiscard]] std::unique_ptr<streets::StreetFinder> streetFinderOnThisMachine();

// "street 样例大道, 200 m away; locality 示例镇, 2.0 km away (map 杭州市 of 2026-12-14)";
// for a position known no better than ±2 km, that it names no street; nullopt where no
// vector map covers the point. Names and map names are data, control characters escaped.
[[nodiscard]] std::optional<std::string> streetLine(const streets::StreetFinder& finder,
                                                    geo::LatLon at, double accuracyMetres);

// What an area estimate's street line says.
inline constexpr const char* kEstimateStreetLine =
    "street none: an area estimate is no position to name a street by";

}  // namespace cellspot::cli
