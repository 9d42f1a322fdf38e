/*
 * Finds the cells nearest to a point by searching circles of growing size through the position
 * index. For each circle, within() turns a bounding box into tile ranges, reads their rows, keeps
 * those truly inside and adds the learnt cells. find() stops once it has more than the limit,
 * sorts, cuts, and only then looks up the remaining columns. The prepared statements are members
 * that each search binds, steps and resets, so one object can run only one search at a time.
 */
#include "nearby_cells.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "celldb/position_index.h"

namespace cellspot::nearby {
namespace {

using geo::LatLon;

constexpr double kFirstRadiusMetres = 500;
constexpr double kMetresPerDegree = 6'371'008.8 * std::numbers::pi / 180.0;

using celldb::LatLonBox;

// A box holding the circle; west > east when it crosses the 180th meridian.
LatLonBox boxAround(LatLon centre, double radiusMetres) {
    const double latSpan = radiusMetres / kMetresPerDegree;
    LatLonBox box{std::max(-90.0, centre.lat - latSpan), -180.0,
                  std::min(90.0, centre.lat + latSpan), 180.0};
    const double cosLat = std::cos(centre.lat * std::numbers::pi / 180.0);
    // Degrees of longitude shrink towards the poles: at latitude 60 the cosine is 0.5, so the box
    // needs twice as many degrees east and west as north and south.
    const double lonSpan = cosLat > 0 ? latSpan / cosLat : 360.0;
    // A circle that reaches a pole touches every longitude, so the box keeps its full width.
    const bool aroundAPole = box.south <= -90.0 || box.north >= 90.0;
    if (aroundAPole || lonSpan >= 180.0) {
        return box;
    }
    box.west = centre.lon - lonSpan;
    box.east = centre.lon + lonSpan;
    // With the centre at 179.99 and a span of 0.02, east becomes 180.01 and wraps to -179.99,
    // while west stays at 179.97.
    if (box.west < -180.0) {
        box.west += 360.0;
    }
    if (box.east > 180.0) {
        box.east -= 360.0;
    }
    return box;
}

// The radio is not compared, so cells of every radio under that key are left out. Without a key
// nothing is.
bool isLeftOut(const NearbyQuery& query, const celldb::CellRow& row) {
    const auto& key = query.leaveOut;
    return key && key->mcc == row.mcc && key->net == row.net && key->area == row.area &&
           key->cell == row.cell;
}

// Cells at the same distance (one mast, several radios) come in key order, so an answer
// never changes between two requests.
bool nearerFirst(const NearbyCell& a, const NearbyCell& b) {
    return std::tie(a.distanceMetres, a.row.mcc, a.row.net, a.row.area, a.row.cell, a.row.radio) <
           std::tie(b.distanceMetres, b.row.mcc, b.row.net, b.row.area, b.row.cell, b.row.radio);
}

}  // namespace

NearbyCells::NearbyCells(const celldb::CellDatabase& database)
    : indexed_(celldb::hasPositionIndex(database.connection())),
      learnt_(database.connection()),
      details_(database.connection(),
               "SELECT range, samples, created, updated FROM cells WHERE mcc = ?1 AND mnc = ?2 "
               "AND area = ?3 AND cell = ?4 AND radio = ?5") {
    // Without the index inTiles_ stays empty, and find() has to return before within() would
    // dereference it.
    if (indexed_) {
        const std::string sql = "SELECT mcc, mnc, area, cell, radio, lat, lon FROM cells WHERE " +
                                celldb::tileExpression() + " BETWEEN ?1 AND ?2";
        inTiles_.emplace(database.connection(), sql.c_str());
    }
}

void NearbyCells::addLearnt(const NearbyQuery& query, double radiusMetres,
                            std::vector<NearbyCell>& found) {
    for (celldb::CellRow& row : learnt_.cells(boxAround(query.centre, radiusMetres))) {
        const double distance = geo::distanceMetres(query.centre, {row.lat, row.lon});
        // The box's corners lie outside the circle, so the true distance decides.
        if (distance <= radiusMetres && !isLeftOut(query, row)) {
            found.push_back({std::move(row), distance, true});
        }
    }
}

std::vector<NearbyCell> NearbyCells::within(const NearbyQuery& query, double radiusMetres) {
    const LatLonBox box = boxAround(query.centre, radiusMetres);
    std::vector<NearbyCell> found;
    for (const celldb::TileRange& range :
         celldb::tilesCovering(box.south, box.west, box.north, box.east)) {
        inTiles_->bind(1, range.first).bind(2, range.last);
        while (inTiles_->step()) {
            celldb::CellRow row;
            row.mcc = inTiles_->integer(0);
            row.net = inTiles_->integer(1);
            row.area = inTiles_->integer(2);
            row.cell = inTiles_->integer(3);
            row.radio = inTiles_->text(4);
            row.lat = inTiles_->real(5);
            row.lon = inTiles_->real(6);
            const double distance = geo::distanceMetres(query.centre, {row.lat, row.lon});
            if (distance <= radiusMetres && !isLeftOut(query, row)) {
                found.push_back({std::move(row), distance});
            }
        }
        // The same statement serves every range, so it is reset before the next bounds are bound.
        inTiles_->reset();
    }
    addLearnt(query, radiusMetres, found);
    return found;
}

void NearbyCells::fillDetails(celldb::CellRow& row) {
    details_.bind(1, row.mcc).bind(2, row.net).bind(3, row.area).bind(4, row.cell);
    details_.bind(5, std::string_view(row.radio));
    // When no row matches, the fields keep the values they had.
    if (details_.step()) {
        row.range = details_.integer(0);
        row.samples = details_.integer(1);
        row.created = details_.integer(2);
        row.updated = details_.integer(3);
    }
    details_.reset();
}

NearbyResult NearbyCells::find(const NearbyQuery& query) {
    NearbyResult result;
    if (!indexed_) {
        result.indexed = false;
        return result;
    }
    // A limit of 0 or less becomes 1, which also keeps the conversion to an unsigned type in
    // range.
    const auto limit = static_cast<std::size_t>(std::clamp(query.limit, 1, kMaxLimit));
    const double radius = std::clamp(query.radiusMetres, 0.0, kMaxRadiusMetres);
    double searched = std::min(radius, kFirstRadiusMetres);
    std::vector<NearbyCell> found = within(query, searched);
    // For a radius of 3000 the circles are 500, 1000, 2000 and 3000 m. Each round replaces the
    // last result, since a larger circle holds the smaller one. Stopping early loses no nearer
    // cell, and needing one cell beyond the limit is what lets more be told.
    while (found.size() <= limit && searched < radius) {
        searched = std::min(radius, searched * 2);
        found = within(query, searched);
    }
    result.more = found.size() > limit;
    const auto nearest = found.begin() + static_cast<std::ptrdiff_t>(std::min(limit, found.size()));
    // Orders only the part that is kept; the rest is erased unsorted.
    std::partial_sort(found.begin(), nearest, found.end(), nearerFirst);
    found.erase(nearest, found.end());
    for (NearbyCell& cell : found) {
        // Done after the cut, so there are at most limit lookups; learnt cells already carry their
        // own figures.
        if (!cell.learnt) {
            fillDetails(cell.row);
        }
    }
    result.cells = std::move(found);
    return result;
}

}  // namespace cellspot::nearby
