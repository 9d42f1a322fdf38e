/*
 * Works out, for each radio in an area, the mean position of its cells and the distance to the
 * farthest one, and stores or looks up the results in area_summaries. The same calculation serves
 * three routes: summarizeAreas reads the cells back from the table, AreaSummarizer collects them
 * as they are added, and AreaEstimates computes them at lookup when the file has no summaries per
 * radio. The writing routes open no transaction themselves.
 */
#include "area_summary.h"

#include <algorithm>

#include "celldb/sample_data.h"

namespace cellspot::celldb {
namespace {

// The fourth column is 1 when the cell's source bears the name bound to ?4, else 0. Longitude
// comes before latitude here.
constexpr const char* kCellsOfArea =
    "SELECT c.radio, c.lon, c.lat, s.name = ?4 FROM cells c JOIN sources s ON s.id = "
    "c.source_id WHERE c.mcc = ?1 AND c.mnc = ?2 AND c.area = ?3";

using RadioPoints = std::vector<std::pair<std::string, std::vector<geo::LatLon>>>;

// The estimate from one radio's cells of an area, in the order the table holds them.
AreaEstimate estimateFromPoints(const std::vector<geo::LatLon>& points, const std::string& radio,
                                bool sample) {
    AreaEstimate estimate;
    estimate.radios = {radio};
    estimate.sample = sample;
    for (const geo::LatLon& point : points) {
        // Each point adds its share of the mean: latitudes 10 and 20 give 5 + 10 = 15. An empty
        // list never reaches the division.
        estimate.centre.lat += point.lat / static_cast<double>(points.size());
        estimate.centre.lon += point.lon / static_cast<double>(points.size());
    }
    // A second pass, since distances can only be measured once the centre is complete.
    for (const geo::LatLon& point : points) {
        estimate.spreadMetres =
            std::max(estimate.spreadMetres, geo::distanceMetres(estimate.centre, point));
    }
    estimate.cellCount = static_cast<std::int64_t>(points.size());
    return estimate;
}

// The points of radio, added in the order the area's cells first name their radios.
std::vector<geo::LatLon>& pointsOf(RadioPoints& groups, std::string_view radio) {
    const auto found =
        std::ranges::find_if(groups, [radio](const auto& group) { return group.first == radio; });
    if (found != groups.end()) {
        return found->second;
    }
    // Adding a group may move the others in memory, so a reference from an earlier call must not
    // be kept; both callers push their point at once.
    return groups.emplace_back(std::string(radio), std::vector<geo::LatLon>{}).second;
}

// One radio's estimate first when it has the most cells; else in the order they came.
void mostCellsFirst(std::vector<AreaEstimate>& estimates) {
    // Stable, so ties keep their order: counts 5, 9, 5 become 9, then the first 5, then the
    // second.
    std::ranges::stable_sort(estimates, [](const AreaEstimate& a, const AreaEstimate& b) {
        return a.cellCount > b.cellCount;
    });
}

// The estimates from the area's cells, one per radio (only radio's, when given).
std::vector<AreaEstimate> estimatesFromCells(Statement& cellsOfArea, const AreaKey& key,
                                             std::string_view radio) {
    RadioPoints groups;
    bool sample = false;
    cellsOfArea.bind(1, key.mcc)
        .bind(2, key.mnc)
        .bind(3, key.area)
        .bind(4, std::string_view(kSampleDataName));
    while (cellsOfArea.step()) {
        const std::string cellRadio = cellsOfArea.text(0);
        if (radio.empty() || cellRadio == radio) {
            pointsOf(groups, cellRadio).push_back({cellsOfArea.real(2), cellsOfArea.real(1)});
            // One flag for the whole call: a single sample cell among those kept marks the
            // estimates of all the groups.
            sample = sample || cellsOfArea.integer(3) != 0;
        }
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, and
    // summarizeAreas and find() use this one again for the next area.
    cellsOfArea.reset();
    std::vector<AreaEstimate> estimates;
    for (const auto& [groupRadio, points] : groups) {
        estimates.push_back(estimateFromPoints(points, groupRadio, sample));
    }
    mostCellsFirst(estimates);
    return estimates;
}

constexpr const char* kWriteSummary =
    "INSERT OR REPLACE INTO area_summaries (mcc, mnc, area, radio, lat, lon, spread, cells, "
    "sample) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

void writeSummary(Statement& write, const AreaKey& key, const AreaEstimate& estimate) {
    write.bind(1, key.mcc).bind(2, key.mnc).bind(3, key.area);
    // Needs an estimate with at least one radio, as estimateFromPoints makes it; front() of an
    // empty list is undefined.
    write.bind(4, std::string_view(estimate.radios.front()));
    write.bind(5, estimate.centre.lat).bind(6, estimate.centre.lon);
    write.bind(7, estimate.spreadMetres).bind(8, estimate.cellCount);
    write.bind(9, static_cast<std::int64_t>(estimate.sample));
    write.run();
}

}  // namespace

bool isTooRough(const AreaEstimate& estimate) {
    // A spread of exactly 50,000 m still passes; only more is too rough.
    return estimate.spreadMetres > kRoughSpreadMetres;
}

// False both for a missing table and for one without a radio column. applySchema then rebuilds the
// summaries, and AreaEstimates goes to the cells instead.
bool summarisedByRadio(const Connection& connection) {
    if (!hasTable(connection, kAreaSummariesTable)) {
        return false;
    }
    Statement columns(connection, "PRAGMA table_info(area_summaries)");
    while (columns.step()) {
        if (columns.text(1) == "radio") {
            return true;
        }
    }
    return false;
}

void summarizeAreas(Connection& connection, const std::vector<AreaKey>& areas) {
    Statement cellsOfArea(connection, kCellsOfArea);
    Statement write(connection, kWriteSummary);
    Statement forget(connection,
                     "DELETE FROM area_summaries WHERE mcc = ?1 AND mnc = ?2 AND area = ?3");
    for (const AreaKey& key : areas) {
        // Replacing rows alone would not do: a radio that has lost its last cell in the area gets
        // no new row, and its old one would stay.
        forget.bind(1, key.mcc).bind(2, key.mnc).bind(3, key.area).run();
        for (const AreaEstimate& estimate : estimatesFromCells(cellsOfArea, key, {})) {
            writeSummary(write, key, estimate);
        }
    }
}

AreaSummarizer::AreaSummarizer(Connection& connection, bool sample)
    : write_(connection, kWriteSummary), sample_(sample) {}

void AreaSummarizer::add(const AreaKey& area, std::string_view radio, geo::LatLon position) {
    // A change of area writes out the one before, so an area's cells must come in one run. With
    // the order A, B, A, the second run of A would replace A's rows with estimates from its own
    // points alone.
    if (pending_ && !(area == area_)) {
        finish();
    }
    area_ = area;
    pending_ = true;
    pointsOf(radioPoints_, radio).push_back(position);
}

void AreaSummarizer::finish() {
    for (const auto& [radio, points] : radioPoints_) {
        writeSummary(write_, area_, estimateFromPoints(points, radio, sample_));
    }
    // Emptied so that the next area starts afresh and a repeated finish() writes nothing.
    radioPoints_.clear();
    pending_ = false;
}

void summarizeAllAreas(Connection& connection) {
    // The keys are all read before the first summary is written, so the query is not being stepped
    // amid the writes.
    std::vector<AreaKey> areas;
    Statement distinct(connection, "SELECT DISTINCT mcc, mnc, area FROM cells");
    while (distinct.step()) {
        areas.push_back({distinct.integer(0), distinct.integer(1), distinct.integer(2)});
    }
    summarizeAreas(connection, areas);
}

// read_ picks its query by summarised_, which must therefore stay declared before it in the class.
// The choice is made once and holds for the object's life.
AreaEstimates::AreaEstimates(const Connection& connection)
    : summarised_(summarisedByRadio(connection)),
      read_(connection, summarised_
                            ? "SELECT lat, lon, spread, cells, radio, sample FROM area_summaries "
                              "WHERE mcc = ?1 AND mnc = ?2 AND area = ?3"
                            : kCellsOfArea) {}

std::vector<AreaEstimate> AreaEstimates::find(const AreaKey& key, std::string_view radio) {
    // The two queries differ in columns and parameters, so read_ must be handled by the branch
    // that matches the one it was prepared with.
    if (!summarised_) {
        return estimatesFromCells(read_, key, radio);
    }
    read_.bind(1, key.mcc).bind(2, key.mnc).bind(3, key.area);
    std::vector<AreaEstimate> estimates;
    while (read_.step()) {
        std::string rowRadio = read_.text(4);
        if (radio.empty() || rowRadio == radio) {
            // The values follow the field order of AreaEstimate; reachMetres is not given and
            // stays 0.
            estimates.push_back(AreaEstimate{{read_.real(0), read_.real(1)},
                                             read_.real(2),
                                             read_.integer(3),
                                             {std::move(rowRadio)},
                                             read_.integer(5) != 0});
        }
    }
    read_.reset();
    // The query asks for no order, so the rows are sorted here as on the other route.
    mostCellsFirst(estimates);
    return estimates;
}

}  // namespace cellspot::celldb
