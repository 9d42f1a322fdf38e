#pragma once

#include <nlohmann/json.hpp>

#include "nearby/nearby_cells.h"

namespace cellspot::nearby {

// The search and its cells as JSON for scripts: each cell's identity, WGS-84 position,
// distance from the centre in metres, range, samples, its station split, and whether only
// the user's own observations know it ("learnt": its centre, range and observations).
[[nodiscard]] nlohmann::json nearbyToJson(const NearbyQuery& query, const NearbyResult& result,
                                          int gnbBits);

}  // namespace cellspot::nearby
