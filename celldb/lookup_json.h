#pragma once

#include <nlohmann/json.hpp>

#include "celldb/cell_lookup.h"

namespace cellspot::celldb {

// The lookup as JSON for scripts: the query, every hit with its coordinates in
// WGS-84, GCJ-02 and BD-09, or the area estimate, clearly marked as one.
[[nodiscard]] nlohmann::json lookupToJson(const CellQuery& query, const IdentityLabels& labels,
                                          const LookupResult& result);

}  // namespace cellspot::celldb
