/*
 * Builds the bytes of one map tile, either with a point for each cell or with a point for each
 * cluster. The in-memory points are counted first, and the database is read only when the zoom is
 * close enough and the count within the limit. Cells are then fetched for the tile's box with a
 * margin, filtered, projected to tile units and written with their properties. The finished layer
 * is counted again, as the margin can bring in more cells than the first count saw, and clusters
 * replace it if it is too full.
 */
#include "cell_tile.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "celldb/cell_row.h"
#include "celldb/learnt_in_box.h"
#include "celldb/position_index.h"
#include "celldb/sqlite.h"
#include "celldb/station_split.h"
#include "celltiles/mvt_layer.h"

namespace cellspot::celltiles {
namespace {

constexpr double kMostLatitude = 85.0511287798;
// Points this far past the tile's edge (in tile units) are kept, so a cell's circle at the
// edge is drawn whole on both tiles.
constexpr double kBuffer = 64;

// Where points fall in one tile, in tile units.
class TileProjection {
  public:
    // The scale is 2^zoom, the number of tiles across the world.
    explicit TileProjection(const basemap::TileAddress& address)
        : scale_(std::ldexp(1.0, address.zoom)),
          x_(static_cast<double>(address.x)),
          y_(static_cast<double>(address.y)) {}

    [[nodiscard]] double x(double lon) const {
        // Longitude 0 at zoom 1 is 0.5 * 2 = 1, the left edge of tile 1: x is 0 there and kExtent
        // in tile 0.
        return ((lon + 180.0) / 360.0 * scale_ - x_) * kExtent;
    }
    [[nodiscard]] double y(double lat) const {
        // Keeps latitudes near the poles on the map's edge instead of letting the logarithm run
        // away.
        const double clamped = std::clamp(lat, -kMostLatitude, kMostLatitude);
        const double radians = clamped * std::numbers::pi / 180.0;
        const double mercator = std::log(std::tan(radians) + 1.0 / std::cos(radians));
        return ((1.0 - mercator / std::numbers::pi) / 2.0 * scale_ - y_) * kExtent;
    }
    [[nodiscard]] bool inside(double px, double py) const {
        // Both ends count, buffer included, so a point near an edge goes into both neighbouring
        // tiles.
        return px >= -kBuffer && px <= kExtent + kBuffer && py >= -kBuffer &&
               py <= kExtent + kBuffer;
    }

    // The tile's box with its buffer, in degrees.
    [[nodiscard]] celldb::LatLonBox box() const {
        const double margin = kBuffer / kExtent;
        const auto lon = [&](double tx) {
            // The box stops at longitude 180 and does not wrap, so a tile beside that meridian
            // gets no buffer from its far side.
            return std::clamp(tx / scale_ * 360.0 - 180.0, -180.0, 180.0);
        };
        const auto lat = [&](double ty) {
            // The inverse of y(), from tile rows back to degrees.
            return std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * ty / scale_))) * 180.0 /
                   std::numbers::pi;
        };
        // South comes first and takes the larger row, as rows grow southward.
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
std::vector<TileCell> cellsIn(const celldb::CellDatabase& database, const celldb::LatLonBox& box,
                              const CellFilter& filter) {
    std::vector<TileCell> cells;
    const auto inBox = [&](double lat, double lon) {
        return lat >= box.south && lat <= box.north && lon >= box.west && lon <= box.east;
    };
    // Without the position index no dump cells are returned, rather than scanning the whole table.
    if (filter.source != SourceChoice::Learnt && celldb::hasPositionIndex(database.connection())) {
        const std::string sql =
            "SELECT mcc, mnc, area, cell, radio, lat, lon, range, updated FROM cells WHERE " +
            celldb::tileExpression() + " BETWEEN ?1 AND ?2";
        celldb::Statement inTiles(database.connection(), sql.c_str());
        for (const celldb::TileRange& range :
             celldb::tilesCovering(box.south, box.west, box.north, box.east)) {
            inTiles.bind(1, range.first).bind(2, range.last);
            while (inTiles.step()) {
                // The longitude, column 6, is passed before the latitude, column 5.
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
                // The index ranges are made of whole index tiles and can reach past the box, so
                // the row's own position decides.
                if (inBox(row.lat, row.lon) &&
                    filter.keeps(row.mcc, row.net, row.radio, false, row.updated)) {
                    cells.push_back({std::move(row), false});
                }
            }
            // SQLite refuses new values on a statement that is still running, so it is reset
            // before the next range is bound.
            inTiles.reset();
        }
    }
    if (filter.source != SourceChoice::Dump) {
        celldb::LearntInBox learnt(database.connection());
        for (celldb::CellRow& row : learnt.cells(box)) {
            if (filter.keeps(row.mcc, row.net, row.radio, true, row.updated)) {
                cells.push_back({std::move(row), true});
            }
        }
    }
    return cells;
}

std::int32_t rounded(double value) {
    // Halves go away from zero, so positions in the buffer left of or above the tile round as
    // those within it do: -2.5 becomes -3.
    return static_cast<std::int32_t>(std::lround(value));
}

MvtLayer cellLayer(const std::vector<TileCell>& cells, const TileProjection& projection,
                   int gnbBits) {
    MvtLayer layer("cells");
    for (const TileCell& cell : cells) {
        const celldb::CellRow& row = cell.row;
        const double x = projection.x(row.lon);
        const double y = projection.y(row.lat);
        // Measured in tile units, after projection, so the buffer is held to whatever the box in
        // degrees let through.
        if (!projection.inside(x, y)) {
            continue;
        }
        // range and updated are raised to 0 before the cast, since -1 as an unsigned value would
        // read as 18446744073709551615.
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
        // A cell that cannot be split into station and sector goes out without a site property.
        if (const auto split = celldb::splitStation(row.radio, row.cell, gnbBits)) {
            properties.push_back({"site", static_cast<std::uint64_t>(split->station)});
        }
        layer.addPoint(rounded(x), rounded(y), properties);
    }
    return layer;
}

MvtLayer clusterLayer(const std::vector<ClusterSquare>& squares) {
    MvtLayer layer("clusters");
    for (const ClusterSquare& square : squares) {
        // The sums are in tile units already, so dividing gives the mean position.
        // CellPoints::clusters leaves empty squares out, so the count is not 0.
        const auto count = static_cast<double>(square.count);
        layer.addPoint(rounded(square.sumX / count), rounded(square.sumY / count),
                       {{"count", square.count}});
    }
    return layer;
}

std::string written(const MvtLayer& layer) {
    std::string tile;
    // Nothing is written for a layer without points, so an empty tile is an empty string and not
    // an empty layer.
    if (layer.size() > 0) {
        layer.writeTo(tile);
    }
    return tile;
}

}  // namespace

std::string cellTile(const celldb::CellDatabase& database, const CellPoints& points,
                     const basemap::TileAddress& address, const CellFilter& filter,
                     const CellTileOptions& options) {
    // A lambda, so the clusters are worked out only on the paths that return them.
    const auto clusters = [&] { return written(clusterLayer(points.clusters(address, filter))); };
    // Counting first spares reading the rows of a tile too full to show them.
    if (address.zoom < options.cellsFromZoom ||
        points.count(address, filter) > options.mostFeatures) {
        return clusters();
    }
    const TileProjection projection(address);
    const MvtLayer layer =
        cellLayer(cellsIn(database, projection.box(), filter), projection, options.gnbBits);
    // The buffer past the tile's edges may hold the cells that tip it over.
    return layer.size() > options.mostFeatures ? clusters() : written(layer);
}

}  // namespace cellspot::celltiles
