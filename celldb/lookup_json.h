#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "celldb/cell_lookup.h"

namespace cellspot::celldb {

// The lookup as JSON for scripts: the query, every hit with its coordinates in
// WGS-84, GCJ-02 and BD-09, or the area estimate, clearly marked as one.
// LTE cells carry their eNodeB and sector, NR cells their gNB and cell for gnbBits.
[[nodiscard]] nlohmann::json lookupToJson(const CellQuery& query, const IdentityLabels& labels,
                                          const LookupResult& result,
                                          int gnbBits = kDefaultGnbBits);

// How far the learnt cell (its antenna, else its centre) lies from the dump's row of the
// same radio; nullopt when the dump has none.
[[nodiscard]] std::optional<double> distanceToDump(const LearntHit& hit,
                                                   const std::vector<CellHit>& dumpHits);

// A cell learnt from the user's own observations: "本机测量，N 次", its position, range,
// antenna, and how far it lies from the dump's row.
[[nodiscard]] nlohmann::json learntToJson(const LearntHit& hit,
                                          const std::vector<CellHit>& dumpHits);

// Adds an LTE cell's "enodeb" and "sector", or an NR cell's "gnb", "gnb_cell" and
// "gnb_bits", to its JSON object; other radios get nothing.
void addStationSplit(nlohmann::json& cell, const CellRow& row, int gnbBits);

}  // namespace cellspot::celldb
