#pragma once

#include <cstddef>
#include <string>

#include "basemap/tile_package.h"
#include "celldb/cell_database.h"
#include "celltiles/cell_filter.h"
#include "celltiles/cell_points.h"

// The cell layer as Mapbox Vector Tiles: at zoom kCellsFromZoom and closer, layer "cells"
// holds one point per cell (properties mcc, mnc, lac, cell, radio, operator, site, learnt,
// range, updated), read from the database's position index; farther out, or when a tile would
// hold more than kMostFeatures cells, layer "clusters" holds one point per square of a 64 x 64
// grid over the tile with the count of cells in it, placed at their mean position, counted
// from the cells' points in memory. Positions are WGS-84 in Web Mercator tiles, as every web
// map client asks for them.
namespace cellspot::celltiles {

inline constexpr int kCellsFromZoom = 12;
inline constexpr std::size_t kMostFeatures = 5000;

struct CellTileOptions {
    int gnbBits = 24;  // how an NR cell identity names its gNB (the "site")
    int cellsFromZoom = kCellsFromZoom;
    std::size_t mostFeatures = kMostFeatures;
};

// The tile's bytes (empty for a tile with no cells: a valid tile with no layers); `points`
// must have been read from the database as it stands. Throws SqliteError when the database
// cannot be read.
[[nodiscard]] std::string cellTile(const celldb::CellDatabase& database, const CellPoints& points,
                                   const basemap::TileAddress& address, const CellFilter& filter,
                                   const CellTileOptions& options = {});

}  // namespace cellspot::celltiles
