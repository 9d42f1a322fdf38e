#pragma once

#include <string_view>

namespace cellspot::basemap {

// The page script that draws the offline basemap: land on a sea-coloured map, country,
// province and prefecture borders, and names that suit the zoom. It defines
// CellSpotBasemap.create(map, base), a Leaflet layer drawn from the layers under `base`.
[[nodiscard]] std::string_view basemapScript();

// The basemap's style rules (sea, labels).
[[nodiscard]] std::string_view basemapStyle();

}  // namespace cellspot::basemap
