#include "observation_store.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace cellspot::celldb {
namespace {

void bindKey(Statement& statement, const CellKey& key) {
    statement.bind(1, key.mcc).bind(2, key.mnc).bind(3, key.area).bind(4, key.cell);
    statement.bind(5, std::string_view(key.radio));
}

template <typename T>
void bindOptional(Statement& statement, int index, const std::optional<T>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bindNull(index);
    }
}

template <typename T>
std::optional<T> optionalAt(const Statement& row, int column);

template <>
std::optional<double> optionalAt<double>(const Statement& row, int column) {
    return row.isNull(column) ? std::nullopt : std::optional<double>(row.real(column));
}

template <>
std::optional<std::int64_t> optionalAt<std::int64_t>(const Statement& row, int column) {
    return row.isNull(column) ? std::nullopt : std::optional<std::int64_t>(row.integer(column));
}

}  // namespace

std::uint64_t storeObservations(Connection& connection, const std::vector<Observation>& batch,
                                std::int64_t sourceId) {
    Statement insert(connection,
                     "INSERT OR IGNORE INTO observations (mcc, mnc, area, cell, radio, time_ms, "
                     "lat, lon, accuracy, signal, timing_advance, arfcn, source_id) VALUES (?1, "
                     "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    std::uint64_t added = 0;
    for (const Observation& observation : batch) {
        bindKey(insert, observation.key);
        insert.bind(6, observation.timeMs).bind(7, observation.position.lat);
        insert.bind(8, observation.position.lon).bind(9, observation.accuracyMetres);
        bindOptional(insert, 10, observation.signalDbm);
        bindOptional(insert, 11, observation.timingAdvance);
        bindOptional(insert, 12, observation.arfcn);
        insert.bind(13, sourceId);
        insert.run();
        added += static_cast<std::uint64_t>(connection.changes());
    }
    return added;
}

std::uint64_t countObservations(const Connection& connection) {
    Statement table(connection, "SELECT 1 FROM sqlite_schema WHERE name = 'observations'");
    if (!table.step()) {
        return 0;
    }
    Statement count(connection, "SELECT count(*) FROM observations");
    count.step();
    return static_cast<std::uint64_t>(count.integer(0));
}

std::vector<Observation> observationsOf(const Connection& connection, const CellKey& key,
                                        std::size_t most) {
    Statement select(connection,
                     "SELECT time_ms, lat, lon, accuracy, signal, timing_advance, arfcn FROM "
                     "observations WHERE mcc = ?1 AND mnc = ?2 AND area = ?3 AND cell = ?4 AND "
                     "radio = ?5 ORDER BY time_ms DESC LIMIT ?6");
    bindKey(select, key);
    select.bind(6, static_cast<std::int64_t>(most));
    std::vector<Observation> observations;
    while (select.step()) {
        observations.push_back({key,
                                select.integer(0),
                                {select.real(1), select.real(2)},
                                select.real(3),
                                optionalAt<double>(select, 4),
                                optionalAt<std::int64_t>(select, 5),
                                optionalAt<std::int64_t>(select, 6)});
    }
    std::reverse(observations.begin(), observations.end());
    return observations;
}

void saveLearntCell(Connection& connection, const CellKey& key, const LearntCell& cell) {
    Statement save(connection,
                   "INSERT OR REPLACE INTO learnt_cells (mcc, mnc, area, cell, radio, lat, lon, "
                   "antenna_lat, antenna_lon, range, timing_accuracy, observations, discarded, "
                   "first_ms, last_ms, moved, arfcn) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                   "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    bindKey(save, key);
    save.bind(6, cell.centre.lat).bind(7, cell.centre.lon);
    bindOptional(save, 8, cell.antenna ? std::optional<double>(cell.antenna->lat) : std::nullopt);
    bindOptional(save, 9, cell.antenna ? std::optional<double>(cell.antenna->lon) : std::nullopt);
    save.bind(10, cell.rangeMetres).bind(11, cell.timingAccuracyMetres);
    save.bind(12, cell.observations).bind(13, cell.discarded);
    save.bind(14, cell.firstMs).bind(15, cell.lastMs).bind(16, std::int64_t{cell.moved ? 1 : 0});
    bindOptional(save, 17, cell.arfcn);
    save.run();
}

LearntCellLookup::LearntCellLookup(const Connection& connection) {
    if (hasTable(connection, "learnt_cells")) {
        select_.emplace(connection,
                        "SELECT radio, lat, lon, antenna_lat, antenna_lon, range, "
                        "timing_accuracy, observations, discarded, first_ms, last_ms, moved, arfcn "
                        "FROM learnt_cells WHERE mcc = ?1 AND mnc = ?2 AND area = ?3 AND cell = ?4 "
                        "ORDER BY radio");
    }
}

std::vector<LearntHit> LearntCellLookup::find(std::int64_t mcc, std::int64_t mnc, std::int64_t area,
                                              std::int64_t cell) {
    std::vector<LearntHit> hits;
    if (!select_) {
        return hits;
    }
    Statement& select = *select_;
    select.bind(1, mcc).bind(2, mnc).bind(3, area).bind(4, cell);
    while (select.step()) {
        LearntCell learnt;
        learnt.centre = {select.real(1), select.real(2)};
        if (!select.isNull(3) && !select.isNull(4)) {
            learnt.antenna = LatLon{select.real(3), select.real(4)};
        }
        learnt.rangeMetres = select.real(5);
        learnt.timingAccuracyMetres = select.real(6);
        learnt.observations = select.integer(7);
        learnt.discarded = select.integer(8);
        learnt.firstMs = select.integer(9);
        learnt.lastMs = select.integer(10);
        learnt.moved = select.integer(11) != 0;
        learnt.arfcn = optionalAt<std::int64_t>(select, 12);
        hits.push_back({select.text(0), learnt});
    }
    select.reset();
    return hits;
}

std::int64_t sourceId(Connection& connection, const std::string& name) {
    Statement insert(connection,
                     "INSERT OR IGNORE INTO sources (name, first_imported) VALUES (?1, ?2)");
    insert.bind(1, std::string_view(name)).bind(2, static_cast<std::int64_t>(std::time(nullptr)));
    insert.run();
    Statement select(connection, "SELECT id FROM sources WHERE name = ?1");
    select.bind(1, std::string_view(name));
    select.step();
    return select.integer(0);
}

}  // namespace cellspot::celldb
