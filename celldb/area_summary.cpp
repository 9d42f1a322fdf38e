#include "area_summary.h"

#include <algorithm>

#include "celldb/sample_data.h"
#include "core/text_list.h"

namespace cellspot::celldb {
namespace {

constexpr const char* kCellsOfArea =
    "SELECT c.radio, c.lon, c.lat, s.name = ?4 FROM cells c JOIN sources s ON s.id = "
    "c.source_id WHERE c.mcc = ?1 AND c.mnc = ?2 AND c.area = ?3";

// Radios are kept as one text, in the order the area's cells first name them.
constexpr std::string_view kRadioSeparator = ",";

// The estimate from an area's cells, in the order the table holds them.
AreaEstimate estimateFromPoints(const std::vector<LatLon>& points, std::vector<std::string> radios,
                                bool sample) {
    AreaEstimate estimate;
    estimate.radios = std::move(radios);
    estimate.sample = sample;
    for (const LatLon& point : points) {
        estimate.centre.lat += point.lat / static_cast<double>(points.size());
        estimate.centre.lon += point.lon / static_cast<double>(points.size());
    }
    for (const LatLon& point : points) {
        estimate.spreadMetres =
            std::max(estimate.spreadMetres, distanceMetres(estimate.centre, point));
    }
    estimate.cellCount = static_cast<std::int64_t>(points.size());
    return estimate;
}

void addRadio(std::vector<std::string>& radios, std::string_view radio) {
    if (std::find(radios.begin(), radios.end(), radio) == radios.end()) {
        radios.emplace_back(radio);
    }
}

// The estimate from the area's cells; nullopt when it has none.
std::optional<AreaEstimate> estimateFromCells(Statement& cellsOfArea, const AreaKey& key) {
    std::vector<LatLon> points;
    std::vector<std::string> radios;
    bool sample = false;
    cellsOfArea.bind(1, key.mcc)
        .bind(2, key.mnc)
        .bind(3, key.area)
        .bind(4, std::string_view(kSampleDataName));
    while (cellsOfArea.step()) {
        points.push_back({cellsOfArea.real(2), cellsOfArea.real(1)});
        addRadio(radios, cellsOfArea.text(0));
        sample = sample || cellsOfArea.integer(3) != 0;
    }
    cellsOfArea.reset();
    if (points.empty()) {
        return std::nullopt;
    }
    return estimateFromPoints(points, std::move(radios), sample);
}

constexpr const char* kWriteSummary =
    "INSERT OR REPLACE INTO area_summaries (mcc, mnc, area, lat, lon, spread, cells, radios, "
    "sample) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

void writeSummary(Statement& write, const AreaKey& key, const AreaEstimate& estimate) {
    write.bind(1, key.mcc).bind(2, key.mnc).bind(3, key.area);
    write.bind(4, estimate.centre.lat).bind(5, estimate.centre.lon);
    write.bind(6, estimate.spreadMetres).bind(7, estimate.cellCount);
    write.bind(8, std::string_view(joinTexts(estimate.radios, kRadioSeparator)));
    write.bind(9, static_cast<std::int64_t>(estimate.sample));
    write.run();
}

}  // namespace

void summarizeAreas(Connection& connection, const std::vector<AreaKey>& areas) {
    Statement cellsOfArea(connection, kCellsOfArea);
    Statement write(connection, kWriteSummary);
    Statement forget(connection,
                     "DELETE FROM area_summaries WHERE mcc = ?1 AND mnc = ?2 AND area = ?3");
    for (const AreaKey& key : areas) {
        const auto estimate = estimateFromCells(cellsOfArea, key);
        if (!estimate) {
            forget.bind(1, key.mcc).bind(2, key.mnc).bind(3, key.area).run();
            continue;
        }
        writeSummary(write, key, *estimate);
    }
}

AreaSummarizer::AreaSummarizer(Connection& connection, bool sample)
    : write_(connection, kWriteSummary), sample_(sample) {}

void AreaSummarizer::add(const AreaKey& area, std::string_view radio, LatLon position) {
    if (!points_.empty() && !(area == area_)) {
        finish();
    }
    area_ = area;
    points_.push_back(position);
    addRadio(radios_, radio);
}

void AreaSummarizer::finish() {
    if (points_.empty()) {
        return;
    }
    writeSummary(write_, area_, estimateFromPoints(points_, std::move(radios_), sample_));
    points_.clear();
    radios_.clear();
}

void summarizeAllAreas(Connection& connection) {
    std::vector<AreaKey> areas;
    Statement distinct(connection, "SELECT DISTINCT mcc, mnc, area FROM cells");
    while (distinct.step()) {
        areas.push_back({distinct.integer(0), distinct.integer(1), distinct.integer(2)});
    }
    summarizeAreas(connection, areas);
}

AreaEstimates::AreaEstimates(const Connection& connection)
    : summarised_(hasTable(connection, kAreaSummariesTable)),
      read_(connection, summarised_
                            ? "SELECT lat, lon, spread, cells, radios, sample FROM area_summaries "
                              "WHERE mcc = ?1 AND mnc = ?2 AND area = ?3"
                            : kCellsOfArea) {}

std::optional<AreaEstimate> AreaEstimates::find(const AreaKey& key) {
    if (!summarised_) {
        return estimateFromCells(read_, key);
    }
    read_.bind(1, key.mcc).bind(2, key.mnc).bind(3, key.area);
    std::optional<AreaEstimate> estimate;
    if (read_.step()) {
        estimate = AreaEstimate{{read_.real(0), read_.real(1)},
                                read_.real(2),
                                read_.integer(3),
                                splitTexts(read_.text(4), kRadioSeparator),
                                read_.integer(5) != 0};
    }
    read_.reset();
    return estimate;
}

}  // namespace cellspot::celldb
