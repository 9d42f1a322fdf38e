#pragma once

#include <functional>
#include <optional>

#include "celldb/cell_lookup.h"
#include "geolocate/geolocation_request.h"

// One position from all the cells a device hears.
namespace cellspot::geolocate {

struct PositionEstimate {
    geo::LatLon position;  // WGS-84
    double accuracyMetres = 0;
    bool fromAreasOnly = false;  // no cell was known, only the areas of some
    int cellsUsed = 0;
};

// How a cell is looked up: the cell database, or a stand-in in tests.
using CellFinder = std::function<celldb::LookupResult(const celldb::CellQuery&)>;

// Combines every known cell, each weighted by how close the device is likely to be. A
// cell learnt from the user's own observations is preferred to the dump's row once it
// has learning::kTrustedObservations, answers alone when no row of its radio is known
// (with the wider accuracy of a cell seen a few times), and is never used while it
// contradicts the row (celldb::dumpConflictMetres); it is placed as learning::placeDevice
// says. Otherwise a small range, a strong signal, a short timing advance and many samples
// weigh more; an area's centre is not moved by timing advance.
// For one learnt cell, the accuracy is the radius that holds the device about 68 % of the
// time; a dump's range is wider than that.
// Cells far from the largest group that agrees are dropped, so one stale or moved cell
// cannot drag the answer away. When no cell is known, the areas of the cells are combined
// the same way. nullopt when neither is known.
[[nodiscard]] std::optional<PositionEstimate> estimatePosition(const GeolocationRequest& request,
                                                               const CellFinder& find);

}  // namespace cellspot::geolocate
