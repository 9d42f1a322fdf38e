#pragma once

#include "cellsearch/cell_search.h"
#include "places/place_source.h"

// Place names for the search box, from the boundaries that also name places at points: a
// province, city, district or country, bare ("杭州市") or full ("浙江省 杭州市").
namespace cellspot::cellsearch {

// Answers names from the source's finder, borrowed: the source must outlive the resolver,
// and nothing is read again. The first name waits for the source to finish reading; a
// source that could not read its file answers every name with the reason. Safe from
// several threads.
[[nodiscard]] PlaceResolver placesOf(const places::PlaceSource& source);

}  // namespace cellspot::cellsearch
