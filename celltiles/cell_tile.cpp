#include "cell_tile.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <vector>

#include "celldb/cell_row.h"
#include "celldb/position_index.h"
#include "celldb/sqlite.h"
#include "celldb/station_split.h"
#include "celltiles/mvt_layer.h"

namespace cellspot::celltiles {
namespace {

constexpr double kMostLatitude = 85.0511287798;
constexpr std::int64_t kMsPerSecond = 1000;
// Points this far past the tile's edge (in tile units) are kept, so a cell's circle at the
// edge is drawn whole on both tiles.
constexpr double kBuffer = 64;

struct Box {
    double south = 0;
    double west = 0;
    double north = 0;
    double east = 0;
};

// Where points fall in one tile, in tile units.
class TileProjection {
  public:
    explicit TileProjection(const basemap::TileAddress& address)
        : scale_(std::ldexp(1.0, address.zoom)),
          x_(static_cast<double>(address.x)),
          y_(static_cast<double>(address.y)) {}

    [[nodiscard]] double x(double lon) const {
        return ((lon + 180.0) / 360.0 * scale_ - x_) * kExtent;
    }
    [[nodiscard]] double y(double lat) const {
        const double clamped = std::clamp(lat, -kMostLatitude, kMostLatitude);
        const double radians = clamped * std::numbers::pi / 180.0;
        const double mercator = std::log(std::tan(radians) + 1.0 / std::cos(radians));
        return ((1.0 - mercator / std::numbers::pi) / 2.0 * scale_ - y_) * kExtent;
    }
    [[nodiscard]] bool inside(double px, double py) const {
        return px >= -kBuffer && px <= kExtent + kBuffer && py >= -kBuffer &&
               py <= kExtent + kBuffer;
    }

    // The tile's box with its buffer, in degrees.
    [[nodiscard]] Box box() const {
        const double margin = kBuffer / kExtent;
        const auto lon = [&](double tx) {
            return std::clamp(tx / scale_ * 360.0 - 180.0, -180.0, 180.0);
        };
        const auto lat = [&](double ty) {
            return std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * ty / scale_))) * 180.0 /
                   std::numbers::pi;
        };
        return {lat(y_ + 1 + margin), lon(x_ - margin), lat(y_ - margin), lon(x_ + 1 + margin)};
    }

  private:
    double scale_;
    double x_;
    double y_;
};

struct TileCell {
    celldb::CellRow row;
    bool learnt = false;
};

// The cells in the box that the filter keeps: the dumps' from the position index, then those
// only the user's own observations know.
std::vector<TileCell> cellsIn(const celldb::CellDatabase& database, const Box& box,
                              const CellFilter& filter) {
    std::vector<TileCell> cells;
    const auto inBox = [&](double lat, double lon) {
        return lat >= box.south && lat <= box.north && lon >= box.west && lon <= box.east;
    };
    if (filter.source != SourceChoice::Learnt && celldb::hasPositionIndex(database.connection())) {
        const std::string sql =
            "SELECT mcc, mnc, area, cell, radio, lat, lon, range, updated FROM cells WHERE " +
            celldb::tileExpression() + " BETWEEN ?1 AND ?2";
        celldb::Statement inTiles(database.connection(), sql.c_str());
        for (const celldb::TileRange& range :
             celldb::tilesCovering(box.south, box.west, box.north, box.east)) {
            inTiles.bind(1, range.first).bind(2, range.last);
            while (inTiles.step()) {
                celldb::CellRow row{inTiles.text(4),
                                    inTiles.integer(0),
                                    inTiles.integer(1),
                                    inTiles.integer(2),
                                    inTiles.integer(3),
                                    inTiles.real(6),
                                    inTiles.real(5),
                                    inTiles.integer(7),
                                    0,
                                    0,
                                    inTiles.integer(8)};
                if (inBox(row.lat, row.lon) &&
                    filter.keeps(row.mcc, row.net, row.radio, false, row.updated)) {
                    cells.push_back({std::move(row), false});
                }
            }
            inTiles.reset();
        }
    }
    if (filter.source != SourceChoice::Dump &&
        celldb::hasTable(database.connection(), "learnt_cells")) {
        celldb::Statement learnt(
            database.connection(),
            "SELECT mcc, mnc, area, cell, radio, lat, lon, range, last_ms FROM learnt_cells l "
            "WHERE lat BETWEEN ?1 AND ?2 AND lon BETWEEN ?3 AND ?4 AND NOT EXISTS (SELECT 1 FROM "
            "cells c WHERE c.mcc = l.mcc AND c.mnc = l.mnc AND c.area = l.area AND c.cell = "
            "l.cell AND c.radio = l.radio)");
        learnt.bind(1, box.south).bind(2, box.north).bind(3, box.west).bind(4, box.east);
        while (learnt.step()) {
            celldb::CellRow row{learnt.text(4),
                                learnt.integer(0),
                                learnt.integer(1),
                                learnt.integer(2),
                                learnt.integer(3),
                                learnt.real(6),
                                learnt.real(5),
                                std::llround(learnt.real(7)),
                                0,
                                0,
                                learnt.integer(8) / kMsPerSecond};
            if (filter.keeps(row.mcc, row.net, row.radio, true, row.updated)) {
                cells.push_back({std::move(row), true});
            }
        }
    }
    return cells;
}

std::int32_t rounded(double value) {
    return static_cast<std::int32_t>(std::lround(value));
}

MvtLayer cellLayer(const std::vector<TileCell>& cells, const TileProjection& projection,
                   int gnbBits) {
    MvtLayer layer("cells");
    for (const TileCell& cell : cells) {
        const celldb::CellRow& row = cell.row;
        const double x = projection.x(row.lon);
        const double y = projection.y(row.lat);
        if (!projection.inside(x, y)) {
            continue;
        }
        std::vector<Property> properties = {
            {"mcc", static_cast<std::uint64_t>(row.mcc)},
            {"mnc", static_cast<std::uint64_t>(row.net)},
            {"lac", static_cast<std::uint64_t>(row.area)},
            {"cell", static_cast<std::uint64_t>(row.cell)},
            {"radio", row.radio},
            {"operator", std::string(groupName(operatorGroup(row.mcc, row.net, row.radio)))},
            {"learnt", cell.learnt},
            {"range", static_cast<std::uint64_t>(std::max<std::int64_t>(row.range, 0))},
            {"updated", static_cast<std::uint64_t>(std::max<std::int64_t>(row.updated, 0))},
        };
        if (const auto split = celldb::splitStation(row.radio, row.cell, gnbBits)) {
            properties.push_back({"site", static_cast<std::uint64_t>(split->station)});
        }
        layer.addPoint(rounded(x), rounded(y), properties);
    }
    return layer;
}

struct Cluster {
    std::uint64_t count = 0;
    double x = 0;  // sums of the cells' positions, in tile units
    double y = 0;
};

// Adds `count` cells at (x, y) to the grid square that holds the point.
void addToCluster(std::unordered_map<int, Cluster>& grid, double x, double y, std::uint64_t count) {
    const int column =
        std::clamp(static_cast<int>(x / kExtent * kClusterGrid), 0, kClusterGrid - 1);
    const int row = std::clamp(static_cast<int>(y / kExtent * kClusterGrid), 0, kClusterGrid - 1);
    Cluster& cluster = grid[row * kClusterGrid + column];
    cluster.count += count;
    cluster.x += x * static_cast<double>(count);
    cluster.y += y * static_cast<double>(count);
}

MvtLayer clusterLayer(const std::unordered_map<int, Cluster>& grid) {
    std::vector<std::pair<int, Cluster>> squares(grid.begin(), grid.end());
    std::ranges::sort(squares, {}, &std::pair<int, Cluster>::first);
    MvtLayer layer("clusters");
    for (const auto& [square, cluster] : squares) {
        const auto count = static_cast<double>(cluster.count);
        layer.addPoint(rounded(cluster.x / count), rounded(cluster.y / count),
                       {{"count", cluster.count}});
    }
    return layer;
}

// Clusters of every cell, counted per position-index tile by the index alone (no row is
// read): a far zoom's tile covers up to millions of cells.
std::unordered_map<int, Cluster> countedFromIndex(const celldb::CellDatabase& database,
                                                  const Box& box,
                                                  const TileProjection& projection) {
    std::unordered_map<int, Cluster> grid;
    if (!celldb::hasPositionIndex(database.connection())) {
        return grid;
    }
    const std::string tile = celldb::tileExpression();
    const std::string sql = "SELECT count(*), avg(lat), avg(lon) FROM cells WHERE " + tile +
                            " BETWEEN ?1 AND ?2 GROUP BY " + tile;
    celldb::Statement counts(database.connection(), sql.c_str());
    for (const celldb::TileRange& range :
         celldb::tilesCovering(box.south, box.west, box.north, box.east)) {
        counts.bind(1, range.first).bind(2, range.last);
        while (counts.step()) {
            const double x = projection.x(counts.real(2));
            const double y = projection.y(counts.real(1));
            if (x >= 0 && x < kExtent && y >= 0 && y < kExtent) {
                addToCluster(grid, x, y, static_cast<std::uint64_t>(counts.integer(0)));
            }
        }
        counts.reset();
    }
    return grid;
}

std::unordered_map<int, Cluster> counted(const std::vector<TileCell>& cells,
                                         const TileProjection& projection) {
    std::unordered_map<int, Cluster> grid;
    for (const TileCell& cell : cells) {
        const double x = projection.x(cell.row.lon);
        const double y = projection.y(cell.row.lat);
        if (x >= 0 && x < kExtent && y >= 0 && y < kExtent) {
            addToCluster(grid, x, y, 1);
        }
    }
    return grid;
}

std::string written(const MvtLayer& layer) {
    std::string tile;
    if (layer.size() > 0) {
        layer.writeTo(tile);
    }
    return tile;
}

}  // namespace

std::string cellTile(const celldb::CellDatabase& database, const basemap::TileAddress& address,
                     const CellFilter& filter, const CellTileOptions& options) {
    const TileProjection projection(address);
    const Box box = projection.box();
    if (address.zoom < options.cellsFromZoom) {
        if (filter.keepsAll()) {
            std::unordered_map<int, Cluster> grid = countedFromIndex(database, box, projection);
            CellFilter learntOnly;
            learntOnly.source = SourceChoice::Learnt;
            for (const auto& [square, cluster] :
                 counted(cellsIn(database, box, learntOnly), projection)) {
                addToCluster(grid, cluster.x / static_cast<double>(cluster.count),
                             cluster.y / static_cast<double>(cluster.count), cluster.count);
            }
            return written(clusterLayer(grid));
        }
        return written(clusterLayer(counted(cellsIn(database, box, filter), projection)));
    }
    const std::vector<TileCell> cells = cellsIn(database, box, filter);
    MvtLayer layer = cellLayer(cells, projection, options.gnbBits);
    if (layer.size() > options.mostFeatures) {
        return written(clusterLayer(counted(cells, projection)));
    }
    return written(layer);
}

}  // namespace cellspot::celltiles
