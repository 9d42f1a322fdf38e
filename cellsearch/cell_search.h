#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "celldb/cell_database.h"
#include "celldb/cell_row.h"
#include "cellsearch/identity_text.h"

// One search box: a cell identity in any shape identity_text reads, or a place name. Each
// reading of the text is looked up in the cell database (a reading that leaves the network
// or the area open looks through every network and area of its country); a place name gives
// the place's box.
namespace cellspot::cellsearch {

// A cell the search found, with the reading that found it.
struct FoundCell {
    std::string reading;  // the reading's summary
    celldb::CellRow row;
};

// A place's name and where to show it, in WGS-84 degrees.
struct FoundPlace {
    std::string name;
    double south = 0;
    double west = 0;
    double north = 0;
    double east = 0;
};

// The place called `name`, or why there is none (an unknown name, or one that several
// places share, listing them).
using PlaceResolver = std::function<std::variant<FoundPlace, std::string>(std::string_view)>;

struct SearchAnswer {
    std::vector<Reading> readings;  // what the text was understood as, most likely first
    std::vector<FoundCell> cells;   // the cells those readings name, in the readings' order
    std::optional<FoundPlace> place;
    std::string problem;  // what could not be read or found; empty when something was found
};

inline constexpr std::size_t kMostCells = 20;

// Throws SqliteError when the database cannot be read.
[[nodiscard]] SearchAnswer search(std::string_view text, const celldb::CellDatabase& database,
                                  const PlaceResolver& places, int gnbBits = 24);

// The cells a reading names: an exact lookup for a full key, else every network and area of
// its country that holds the cell identity (at most kMostCells).
[[nodiscard]] std::vector<celldb::CellRow> cellsOf(const Reading& reading,
                                                   const celldb::CellDatabase& database);

}  // namespace cellspot::cellsearch
