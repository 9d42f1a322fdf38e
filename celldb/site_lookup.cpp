/*
 * Estimates where a site stands from the cells that share its station number. SiteLookup::find
 * splits the cell's identity into station and local part, reads the station's whole identity range
 * from the cells table and, where present, the learnt cells, then hands them to estimateSite. That
 * picks an anchor point, marks cells beyond kSiteReachMetres from it as far and averages the rest.
 * The prepared statements are bound, stepped and reset in each call, so a SiteLookup is reused but
 * not shared between calls that overlap.
 */
#include "site_lookup.h"

#include <algorithm>
#include <cmath>

#include "celldb/cell_database.h"
#include "celldb/station_split.h"

namespace cellspot::celldb {
namespace {

// More cells than any site has; a bound against a dump that fills a range.
constexpr int kMostCellsPerSite = 512;

// Takes a copy because it sorts. The list must not be empty: half - 1 would wrap round. 1, 2, 4,
// 10 give 3.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2.0;
}

// Latitude and longitude are taken apart, so the point may be one where no cell stands, but a
// single stray position hardly moves it.
geo::LatLon medianPoint(const std::vector<SiteCell>& cells) {
    std::vector<double> lats;
    std::vector<double> lons;
    for (const SiteCell& cell : cells) {
        lats.push_back(cell.position.lat);
        lons.push_back(cell.position.lon);
    }
    return {median(lats), median(lons)};
}

bool withinReach(const std::vector<SiteCell>& cells, geo::LatLon anchor) {
    return std::ranges::any_of(cells, [anchor](const SiteCell& cell) {
        return geo::distanceMetres(cell.position, anchor) <= kSiteReachMetres;
    });
}

}  // namespace

// With no cells the site stays at lookedUp and is not scattered.
Site estimateSite(std::string_view kind, std::int64_t id, geo::LatLon lookedUp,
                  std::vector<SiteCell> cells) {
    Site site{kind, id, lookedUp, std::move(cells), false};
    if (site.cells.empty()) {
        return site;
    }
    const geo::LatLon middle = medianPoint(site.cells);
    // Two distant groups of equal size put the median between them, perhaps with no cell in reach;
    // the looked-up position then serves as anchor instead.
    const geo::LatLon anchor = withinReach(site.cells, middle) ? middle : lookedUp;
    double lat = 0.0;
    double lon = 0.0;
    int kept = 0;
    for (SiteCell& cell : site.cells) {
        cell.far = geo::distanceMetres(cell.position, anchor) > kSiteReachMetres;
        if (!cell.far) {
            lat += cell.position.lat;
            lon += cell.position.lon;
            ++kept;
        }
    }
    // No cell may be near lookedUp either; the site then keeps that position, and the division by
    // zero is avoided.
    if (kept > 0) {
        site.position = {lat / kept, lon / kept};
    }
    // A second pass, since these distances are from the final position, while far was judged from
    // the anchor.
    for (SiteCell& cell : site.cells) {
        cell.fromSiteMetres = geo::distanceMetres(cell.position, site.position);
        site.scattered = site.scattered || cell.far;
    }
    return site;
}

SiteLookup::SiteLookup(const CellDatabase& database)
    : cells_(database.connection(),
             "SELECT cell, lon, lat, range FROM cells WHERE mcc = ?1 AND mnc = ?2 AND area = ?3 "
             "AND cell BETWEEN ?4 AND ?5 AND radio = ?6 ORDER BY cell LIMIT ?7") {
    if (hasTable(database.connection(), "learnt_cells")) {
        // Cells that the cells table already holds are left out here, so that none is listed or
        // averaged twice.
        learnt_.emplace(database.connection(),
                        "SELECT cell, lon, lat, range FROM learnt_cells l WHERE mcc = ?1 AND mnc = "
                        "?2 AND area = ?3 AND cell BETWEEN ?4 AND ?5 AND radio = ?6 AND NOT EXISTS "
                        "(SELECT 1 FROM cells c WHERE c.mcc = l.mcc AND c.mnc = l.mnc AND c.area = "
                        "l.area AND c.cell = l.cell AND c.radio = l.radio) ORDER BY cell LIMIT ?7");
    }
}

std::optional<Site> SiteLookup::find(const CellRow& cell, int gnbBits) {
    const auto split = splitStation(cell.radio, cell.cell, gnbBits);
    if (!split) {
        return std::nullopt;
    }
    // The station's identities are one unbroken range: station 100 with 8 local bits covers 25600
    // to 25855.
    const std::int64_t first = split->station << split->localBits;
    const std::int64_t last = first + (std::int64_t{1} << split->localBits) - 1;
    cells_.bind(1, cell.mcc).bind(2, cell.net).bind(3, cell.area).bind(4, first).bind(5, last);
    cells_.bind(6, std::string_view(cell.radio)).bind(7, std::int64_t{kMostCellsPerSite});
    std::vector<SiteCell> cells;
    while (cells_.step()) {
        const std::int64_t identity = cells_.integer(0);
        // The queries select lon before lat, but a position takes lat first, hence column 2 before
        // column 1.
        cells.push_back({identity,
                         identity - first,
                         {cells_.real(2), cells_.real(1)},
                         cells_.integer(3),
                         0.0,
                         false});
    }
    // A statement must be reset before it can be bound again by the next call.
    cells_.reset();
    if (learnt_) {
        Statement& learnt = *learnt_;
        learnt.bind(1, cell.mcc).bind(2, cell.net).bind(3, cell.area).bind(4, first).bind(5, last);
        learnt.bind(6, std::string_view(cell.radio)).bind(7, std::int64_t{kMostCellsPerSite});
        while (learnt.step()) {
            const std::int64_t identity = learnt.integer(0);
            cells.push_back({identity,
                             identity - first,
                             {learnt.real(2), learnt.real(1)},
                             std::llround(learnt.real(3)),
                             0.0,
                             false});
        }
        learnt.reset();
        // Each query is ordered by itself; appending the second list breaks that order, so the
        // joined list is sorted again. The limit applies to each query, not to their sum.
        std::ranges::sort(cells, {}, &SiteCell::cell);
    }
    return estimateSite(split->stationName, split->station, {cell.lat, cell.lon}, std::move(cells));
}

}  // namespace cellspot::celldb
