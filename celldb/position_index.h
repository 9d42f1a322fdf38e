#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "celldb/sqlite.h"

// Where cells stand, indexed for "which cells are near this point": an index of the cells
// table on the grid tile that holds each cell (with its position, so a search by tile
// never reads the table). SQLite keeps it in step with every write.
namespace cellspot::celldb {

// Tiles are a hundredth of a degree on a side: about 1.1 km north to south.
inline constexpr std::int64_t kTilesPerDegree = 100;
inline constexpr std::int64_t kTileRows = 180 * kTilesPerDegree + 1;     // latitude -90 ... 90
inline constexpr std::int64_t kTileColumns = 360 * kTilesPerDegree + 1;  // longitude -180 ... 180

[[nodiscard]] std::int64_t tileRow(double lat);
[[nodiscard]] std::int64_t tileColumn(double lon);
[[nodiscard]] constexpr std::int64_t tileId(std::int64_t row, std::int64_t column) {
    return row * kTileColumns + column;
}

// The tile of a cells row in SQL, as the index holds it; a query that names it word for
// word is answered from the index.
[[nodiscard]] const std::string& tileExpression();

// Creates the index when missing (a file from before it, or an import that dropped it).
void createPositionIndex(Connection& connection);

// Drops it, for an import that writes so many rows that building it afresh afterwards
// costs less than keeping it in step.
void dropPositionIndex(Connection& connection);

[[nodiscard]] bool hasPositionIndex(const Connection& connection);

// A run of tile ids next to each other in one row of the grid, first to last.
struct TileRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// The tile ranges that cover the box from (south, west) to (north, east); a box that
// crosses the 180th meridian (west > east) is covered on both sides of it.
[[nodiscard]] std::vector<TileRange> tilesCovering(double south, double west, double north,
                                                   double east);

}  // namespace cellspot::celldb
