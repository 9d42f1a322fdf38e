#pragma once

#include <string>

#include "cellsearch/cell_search.h"

// Place names for the search box, from the built-in boundaries (places.bin): a province,
// city or any other level the file names, bare ("杭州市") or full ("浙江省 杭州市").
namespace cellspot::cellsearch {

// Reads the file at the first name asked for and keeps it; safe from several threads. A file
// that cannot be read answers every name with the reason.
[[nodiscard]] PlaceResolver placesFromFile(std::string path);

}  // namespace cellspot::cellsearch
