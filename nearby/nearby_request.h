#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "celldb/cell_lookup.h"
#include "nearby/nearby_cells.h"

// A neighbour search as a script asks for it: lat and lon in WGS-84 degrees, radius in
// metres and limit as a count, all written with a decimal point whatever the locale.
namespace cellspot::nearby {

struct NearbyParameters {
    std::optional<std::string_view> lat;
    std::optional<std::string_view> lon;
    std::optional<std::string_view> radius;  // default 1000
    std::optional<std::string_view> limit;   // default 100
};

// The query, or why it cannot be one, naming the parameter and its value.
using NearbyRequest = std::variant<NearbyQuery, std::string>;
[[nodiscard]] NearbyRequest readNearbyRequest(const NearbyParameters& parameters);

// The cells a map page shows around a lookup: the nearest few hundred within a few
// kilometres of the cell (or of its area's centre), the cell itself left out; nullopt
// when the lookup found nothing to centre on.
inline constexpr int kPageNeighbours = 200;
[[nodiscard]] std::optional<NearbyQuery> neighboursOfLookup(const celldb::CellQuery& query,
                                                            const celldb::LookupResult& result);

}  // namespace cellspot::nearby
