#pragma once

#include <ostream>

#include "celldb/cell_lookup.h"
#include "celldb/data_age.h"
#include "places/place_finder.h"
#include "streets/street_finder.h"

namespace cellspot::cli {

// A lookup's answer as text for people: the cells found with their positions in the three
// coordinate systems, place, street, station and site, the cells learnt from the user's own
// observations, and the area estimates; data ages are told as of now.
void printLookup(const celldb::CellQuery& query, const celldb::LookupResult& result, int gnbBits,
                 bool everySiteCell, const places::PlaceFinder* finder,
                 const streets::StreetFinder& streets, celldb::Freshening freshening, long long now,
                 std::ostream& out);

}  // namespace cellspot::cli
