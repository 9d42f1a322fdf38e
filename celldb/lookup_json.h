#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "bands/radio_band.h"
#include "celldb/cell_lookup.h"

namespace cellspot::celldb {

// The lookup as JSON for scripts: the query with its operator and the names of its
// values, every hit with its coordinates in WGS-84, GCJ-02 and BD-09, or the area
// estimate, clearly marked as one. LTE cells carry their eNodeB and sector, NR cells
// their gNB and cell for gnbBits.
[[nodiscard]] nlohmann::json lookupToJson(const CellQuery& query, const LookupResult& result,
                                          int gnbBits = kDefaultGnbBits);

// How far the learnt cell (its antenna, else its centre) lies from the dump's row of the
// same radio; nullopt when the dump has none.
[[nodiscard]] std::optional<double> distanceToDump(const LearntHit& hit,
                                                   const std::vector<CellHit>& dumpHits);

// The bands the channel measured for a learnt cell lies in; empty without one.
[[nodiscard]] std::vector<bands::BandMatch> measuredBands(const LearntHit& hit);

// A cell learnt from the user's own observations: "本机测量，N 次", its position, range,
// antenna, station split and site as a dump's row has them, and how far it lies from the
// dump's row.
[[nodiscard]] nlohmann::json learntToJson(const LearntHit& hit, const CellQuery& query,
                                          const std::vector<CellHit>& dumpHits,
                                          int gnbBits = kDefaultGnbBits);

// Adds an LTE cell's "enodeb" and "sector", an NR cell's "gnb", "gnb_cell" and
// "gnb_bits", or a UMTS cell's "rnc" and "rnc_cell", to its JSON object; other radios
// get nothing.
void addStationSplit(nlohmann::json& cell, const CellRow& row, int gnbBits);

// {"kind", "id", "position", "scattered", "cells"}: each cell with its "local" number
// in the site, position, range, distance from the site, and whether it was "far".
[[nodiscard]] nlohmann::json siteToJson(const Site& site);

// {"country", "name", "code", "label"} of a network; country and name are null when unknown.
[[nodiscard]] nlohmann::json operatorToJson(const operators::NetworkOperator& network);

}  // namespace cellspot::celldb
