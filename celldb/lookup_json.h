#pragma once

#include <nlohmann/json.hpp>

#include "celldb/cell_lookup.h"

namespace cellspot::celldb {

// The lookup as JSON for scripts: the query, every hit with its coordinates in
// WGS-84, GCJ-02 and BD-09, or the area estimate, clearly marked as one.
// LTE cells carry their eNodeB and sector, NR cells their gNB and cell for gnbBits.
[[nodiscard]] nlohmann::json lookupToJson(const CellQuery& query, const IdentityLabels& labels,
                                          const LookupResult& result,
                                          int gnbBits = kDefaultGnbBits);

// Adds an LTE cell's "enodeb" and "sector", or an NR cell's "gnb", "gnb_cell" and
// "gnb_bits", to its JSON object; other radios get nothing.
void addStationSplit(nlohmann::json& cell, const CellRow& row, int gnbBits);

}  // namespace cellspot::celldb
