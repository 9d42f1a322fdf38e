/*
 * Turns positions into numbered tiles of a fixed grid, and a box on the map into runs of those
 * numbers, while an SQLite index on the cells table holds the same number for each row. The tile
 * is worked out twice, in C++ for the box and in SQL for the rows, so the two formulas must change
 * together, and an index built with an older formula must then be rebuilt.
 */
#include "position_index.h"

#include <algorithm>
#include <utility>

namespace cellspot::celldb {
namespace {

constexpr const char* kIndexName = "cells_by_tile";

// Values at or below the low edge land in tile 0, those past the high edge in the last one. NaN
// must be caught before the cast, which is undefined for it. Latitude 30.25 gives (30.25 + 90) *
// 100, row 12025.
std::int64_t clampedTile(double value, double offset, std::int64_t count) {
    const double scaled = (value + offset) * static_cast<double>(kTilesPerDegree);
    if (!(scaled > 0)) {  // also NaN
        return 0;
    }
    return std::min(static_cast<std::int64_t>(scaled), count - 1);
}

}  // namespace

std::int64_t tileRow(double lat) {
    return clampedTile(lat, 90.0, kTileRows);
}

std::int64_t tileColumn(double lon) {
    return clampedTile(lon, 180.0, kTileColumns);
}

// The same arithmetic as tileRow and tileColumn: stored positions are within range, and
// a cast to INTEGER truncates as static_cast does.
const std::string& tileExpression() {
    static const std::string expression = "(CAST((lat + 90) * " + std::to_string(kTilesPerDegree) +
                                          " AS INTEGER) * " + std::to_string(kTileColumns) +
                                          " + CAST((lon + 180) * " +
                                          std::to_string(kTilesPerDegree) + " AS INTEGER))";
    return expression;
}

void createPositionIndex(Connection& connection) {
    const std::string sql = std::string("CREATE INDEX IF NOT EXISTS ") + kIndexName +
                            " ON cells (" + tileExpression() + ", lat, lon)";
    connection.execute(sql.c_str());
}

void dropPositionIndex(Connection& connection) {
    connection.execute((std::string("DROP INDEX IF EXISTS ") + kIndexName).c_str());
}

bool hasPositionIndex(const Connection& connection) {
    Statement statement(connection,
                        "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?1");
    statement.bind(1, std::string_view(kIndexName));
    return statement.step();
}

// Whole tiles are returned, so the ranges also take in positions just outside the box. From
// longitude 179.995 to -179.995 the columns are 35999 to 36000, then 0 to 0.
std::vector<TileRange> tilesCovering(double south, double west, double north, double east) {
    std::vector<std::pair<std::int64_t, std::int64_t>> columns;
    if (west <= east) {
        columns.emplace_back(tileColumn(west), tileColumn(east));
    } else {
        columns.emplace_back(tileColumn(west), kTileColumns - 1);
        columns.emplace_back(0, tileColumn(east));
    }
    std::vector<TileRange> ranges;
    // Ids run on along a row only, so each row needs its own range for each span of columns. A
    // south above north yields no ranges when their rows differ.
    for (std::int64_t row = tileRow(south); row <= tileRow(north); ++row) {
        for (const auto& [first, last] : columns) {
            ranges.push_back({tileId(row, first), tileId(row, last)});
        }
    }
    return ranges;
}

}  // namespace cellspot::celldb
