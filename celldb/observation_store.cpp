/*
 * Keeps observations, their sources, the trust in those sources and the cells learnt from them in
 * SQLite. An import gets an id from sourceId, stores its batch under it and may mark it with
 * trustSource; observationsOf then reads one cell's history back, and saveLearntCell stores what
 * was learnt for LearntCellLookup to find. Trust belongs to the source and is worked out at each
 * read, not stored with an observation. Functions that guard with hasTable treat a missing table
 * as empty, while the inserts need theirs to exist, except that trustSource creates its own.
 */
#include "observation_store.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

namespace cellspot::celldb {
namespace {

// Where earlier versions kept submissions, under a name a file could have too.
constexpr std::string_view kEarlierSubmissionSource = "geosubmit";
// Of the rows of trusted_sources, those that count: trustableSource in SQL.
constexpr std::string_view kTrustedCondition =
    "source_id NOT IN (SELECT id FROM sources WHERE name = 'geosubmit' OR "
    "substr(name, 1, 1) = '/')";

// Fixes parameters 1 to 5 as the cell's key. A statement bound through here must number its key
// columns in this order and its own values from 6.
void bindKey(Statement& statement, const CellKey& key) {
    statement.bind(1, key.mcc).bind(2, key.mnc).bind(3, key.area).bind(4, key.cell);
    statement.bind(5, std::string_view(key.radio));
}

// Binds NULL explicitly instead of skipping the parameter: SQLite keeps bindings when a statement
// is reset, so a reused insert could otherwise write the previous row's value.
template <typename T>
void bindOptional(Statement& statement, int index, const std::optional<T>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bindNull(index);
    }
}

// Declared without a body, so that just the two types specialised below can be read; another type
// does not build.
template <typename T>
std::optional<T> optionalAt(const Statement& row, int column);

// The NULL test must come first, because SQLite reads a NULL column as 0, and a missing signal
// would pass for a measured 0.
template <>
std::optional<double> optionalAt<double>(const Statement& row, int column) {
    return row.isNull(column) ? std::nullopt : std::optional<double>(row.real(column));
}

// As above: a timing advance of 0 is a real measurement and must stay apart from none.
template <>
std::optional<std::int64_t> optionalAt<std::int64_t>(const Statement& row, int column) {
    return row.isNull(column) ? std::nullopt : std::optional<std::int64_t>(row.integer(column));
}

}  // namespace

// Returns how many rows were new. A row that breaks a uniqueness rule is skipped without an error,
// so importing the same log again does no harm. The observation's own trusted flag is not written;
// it follows from sourceId on reading.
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
        // An ignored insert changes 0 rows and a stored one 1, so a batch of three with one
        // already known adds up to 2.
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
    // count(*) without grouping yields exactly one row, even for an empty table, so the result of
    // step needs no test.
    count.step();
    return static_cast<std::uint64_t>(count.integer(0));
}

void trustSource(Connection& connection, std::int64_t sourceId) {
    // A table of its own, so that files from before it read as they did.
    connection.execute(
        "CREATE TABLE IF NOT EXISTS trusted_sources (source_id INTEGER PRIMARY KEY "
        "REFERENCES sources(id))");
    // Marking a source twice leaves one row. The name is not checked here: a source that
    // trustableSource rejects can get a row, but the reads filter it out through
    // kTrustedCondition.
    Statement insert(connection, "INSERT OR IGNORE INTO trusted_sources (source_id) VALUES (?1)");
    insert.bind(1, sourceId);
    insert.run();
}

// The same rule as kTrustedCondition, in C++; change both together, or a source accepted here
// would be ignored by the queries. "/logs/a.csv" and "geosubmit" are refused, "a.csv" is accepted.
bool trustableSource(std::string_view name) {
    return !name.starts_with('/') && name != kEarlierSubmissionSource;
}

// True when a row was removed, false when the source had none. The observations stay, and the next
// observationsOf reads them as not trusted. A learnt cell already saved keeps its trusted flag
// until it is saved again; cellsOfSource tells which cells the source touched.
bool withdrawTrust(Connection& connection, std::int64_t sourceId) {
    if (!hasTable(connection, "trusted_sources")) {
        return false;
    }
    Statement remove(connection, "DELETE FROM trusted_sources WHERE source_id = ?1");
    remove.bind(1, sourceId);
    remove.run();
    return connection.changes() > 0;
}

// nullopt means that there is no source with this id. For a known source, a missing table leaves
// the matching field at its initial value.
std::optional<SourceTrust> sourceTrust(const Connection& connection, std::int64_t sourceId) {
    Statement select(connection, "SELECT name FROM sources WHERE id = ?1");
    select.bind(1, sourceId);
    if (!select.step()) {
        return std::nullopt;
    }
    SourceTrust trust{select.text(0)};
    if (hasTable(connection, "trusted_sources")) {
        Statement trusted(connection, ("SELECT 1 FROM trusted_sources WHERE " +
                                       std::string(kTrustedCondition) + " AND source_id = ?1")
                                          .c_str());
        trusted.bind(1, sourceId);
        // The query selects a constant, so the presence of a row is the whole answer.
        trust.trusted = trusted.step();
    }
    if (hasTable(connection, "observations")) {
        Statement count(connection, "SELECT count(*) FROM observations WHERE source_id = ?1");
        count.bind(1, sourceId);
        count.step();
        trust.observations = static_cast<std::uint64_t>(count.integer(0));
    }
    return trust;
}

// Applies the same condition as sourceTrust, so the two agree on which sources count. The order of
// the ids is not fixed.
std::vector<std::int64_t> trustedSources(const Connection& connection) {
    std::vector<std::int64_t> ids;
    if (!hasTable(connection, "trusted_sources")) {
        return ids;
    }
    Statement select(
        connection,
        ("SELECT source_id FROM trusted_sources WHERE " + std::string(kTrustedCondition)).c_str());
    while (select.step()) {
        ids.push_back(select.integer(0));
    }
    return ids;
}

// DISTINCT folds a source's many observations into one key for each cell: 500 rows about two cells
// give two keys, in no fixed order.
std::vector<CellKey> cellsOfSource(const Connection& connection, std::int64_t sourceId) {
    std::vector<CellKey> cells;
    if (!hasTable(connection, "observations")) {
        return cells;
    }
    Statement select(connection,
                     "SELECT DISTINCT mcc, mnc, area, cell, radio FROM observations "
                     "WHERE source_id = ?1");
    select.bind(1, sourceId);
    while (select.step()) {
        cells.push_back({select.integer(0), select.integer(1), select.integer(2), select.integer(3),
                         select.text(4)});
    }
    return cells;
}

// Returns at most the given number of observations, the newest ones, in rising order of time.
std::vector<Observation> observationsOf(const Connection& connection, const CellKey& key,
                                        std::size_t most) {
    // Becomes the last selected column, which is 1 or 0 for each row. Without the table the
    // constant 0 takes its place, so the columns keep their positions and nothing counts as
    // trusted.
    const std::string trusted = hasTable(connection, "trusted_sources")
                                    ? "source_id IN (SELECT source_id FROM trusted_sources WHERE " +
                                          std::string(kTrustedCondition) + ")"
                                    : "0";
    Statement select(
        connection,
        ("SELECT time_ms, lat, lon, accuracy, signal, timing_advance, arfcn, " + trusted +
         " FROM observations WHERE mcc = ?1 AND mnc = ?2 AND area = ?3 AND cell = "
         "?4 AND radio = ?5 ORDER BY time_ms DESC LIMIT ?6")
            .c_str());
    bindKey(select, key);
    // SQLite takes a negative LIMIT as no limit, so the largest std::size_t, which turns into -1
    // here, reads everything.
    select.bind(6, static_cast<std::int64_t>(most));
    std::vector<Observation> observations;
    while (select.step()) {
        // The key comes from the argument, since the query already matched all five parts of it.
        // The fields are filled by position and must follow the order in which Observation
        // declares them.
        observations.push_back({key,
                                select.integer(0),
                                {select.real(1), select.real(2)},
                                select.real(3),
                                optionalAt<double>(select, 4),
                                optionalAt<std::int64_t>(select, 5),
                                optionalAt<std::int64_t>(select, 6),
                                select.integer(7) != 0});
    }
    // The query has to sort downwards for LIMIT to keep the newest rows, so the order is turned
    // round here. Of times 1 to 5 with a limit of 3 it yields 5, 4, 3, which become 3, 4, 5.
    std::reverse(observations.begin(), observations.end());
    return observations;
}

namespace {

// The radio map, sessions, days and a held conflict of a learnt cell, kept in a table of
// their own (learnt_cell_maps) so that files from before them read as they did.
nlohmann::json optionalJson(const auto& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Each bin becomes an array of eight values known by position alone. readMap uses the same
// indices, so changing the order here would misread maps already stored; a new value belongs at
// the end or under a key of its own.
std::string mapText(const LearntCell& cell) {
    nlohmann::json bins = nlohmann::json::array();
    for (const HeardBin& bin : cell.heard) {
        bins.push_back({optionalJson(bin.timingAdvance), optionalJson(bin.signalDbm),
                        bin.position.lat, bin.position.lon, bin.weight, bin.weightSquares,
                        bin.spreadSquares, bin.count});
    }
    nlohmann::json json = {{"sessions", cell.sessions}, {"days", cell.days}, {"heard", bins}};
    // "trusted" and "conflict" are left out when they do not apply, and readMap takes a missing
    // key as false or none.
    if (cell.trusted) {
        json["trusted"] = true;
    }
    if (cell.conflict) {
        const HeldConflict& conflict = *cell.conflict;
        json["conflict"] = {conflict.centre.lat, conflict.centre.lon, conflict.observations,
                            conflict.sessions, conflict.days};
    }
    return json.dump();
}

// Reads what mapText wrote; a text it did not write leaves the cell without a map.
void readMap(std::string_view text, LearntCell& cell) {
    // With exceptions turned off, a text that is not JSON parses to a discarded value, which is
    // not an object and so ends at the test below.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return;
    }
    try {
        // value() supplies the default when the key is missing, but still throws when the key
        // holds the wrong type; the catch below covers that.
        cell.sessions = json.value("sessions", std::int64_t{0});
        cell.days = json.value("days", std::int64_t{0});
        cell.trusted = json.value("trusted", false);
        // at() throws when "heard" or one of a bin's entries is missing, where operator[] on a
        // const value would be undefined behaviour.
        for (const auto& bin : json.at("heard")) {
            HeardBin heard;
            // null stands for a bin without a timing advance and leaves the optional empty.
            if (!bin.at(0).is_null()) {
                heard.timingAdvance = bin.at(0).get<std::int64_t>();
            }
            if (!bin.at(1).is_null()) {
                heard.signalDbm = bin.at(1).get<double>();
            }
            heard.position = {bin.at(2).get<double>(), bin.at(3).get<double>()};
            heard.weight = bin.at(4).get<double>();
            heard.weightSquares = bin.at(5).get<double>();
            heard.spreadSquares = bin.at(6).get<double>();
            heard.count = bin.at(7).get<std::int64_t>();
            cell.heard.push_back(heard);
        }
        if (json.contains("conflict")) {
            const auto& conflict = json.at("conflict");
            cell.conflict =
                HeldConflict{{conflict.at(0).get<double>(), conflict.at(1).get<double>()},
                             conflict.at(2).get<std::int64_t>(),
                             conflict.at(3).get<std::int64_t>(),
                             conflict.at(4).get<std::int64_t>()};
        }
    } catch (const nlohmann::json::exception&) {
        // The failure may come after some bins were read. They are dropped, so that part of a
        // radio map does not pass for the whole; sessions, days and trusted keep what had been
        // read by then.
        cell.heard.clear();
        cell.conflict.reset();
    }
}

}  // namespace

// Writes the cell in two parts, the map and counts to learnt_cell_maps and the rest to
// learnt_cells, both under the same key so that the lookup can join them. Both tables must exist.
// A new row replaces the old one whole, so the cell passed in must be complete.
void saveLearntCell(Connection& connection, const CellKey& key, const LearntCell& cell) {
    Statement saveMap(connection,
                      "INSERT OR REPLACE INTO learnt_cell_maps (mcc, mnc, area, cell, radio, map) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    bindKey(saveMap, key);
    const std::string map = mapText(cell);
    saveMap.bind(6, std::string_view(map));
    saveMap.run();
    Statement save(connection,
                   "INSERT OR REPLACE INTO learnt_cells (mcc, mnc, area, cell, radio, lat, lon, "
                   "antenna_lat, antenna_lon, range, timing_accuracy, observations, discarded, "
                   "first_ms, last_ms, moved, arfcn) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                   "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    bindKey(save, key);
    save.bind(6, cell.centre.lat).bind(7, cell.centre.lon);
    // Both columns depend on the same optional, so they are either both NULL or both set; find
    // takes an antenna only when it sees both.
    bindOptional(save, 8, cell.antenna ? std::optional<double>(cell.antenna->lat) : std::nullopt);
    bindOptional(save, 9, cell.antenna ? std::optional<double>(cell.antenna->lon) : std::nullopt);
    save.bind(10, cell.rangeMetres).bind(11, cell.timingAccuracyMetres);
    save.bind(12, cell.observations).bind(13, cell.discarded);
    save.bind(14, cell.firstMs).bind(15, cell.lastMs).bind(16, std::int64_t{cell.moved ? 1 : 0});
    bindOptional(save, 17, cell.arfcn);
    save.run();
}

// Prepares the query once for many calls of find. Without a learnt_cells table select_ stays
// empty, and find then reports no hits.
LearntCellLookup::LearntCellLookup(const Connection& connection) {
    if (hasTable(connection, "learnt_cells")) {
        const bool mapped = hasTable(connection, "learnt_cell_maps");
        // Without the map table a literal NULL holds the place of column 13, so find reads the
        // same positions either way. With it, the LEFT JOIN keeps cells that have no map row and
        // gives NULL for them too.
        const std::string map = mapped ? "m.map" : "NULL";
        const std::string join = mapped ? " LEFT JOIN learnt_cell_maps m USING (mcc, mnc, area, "
                                          "cell, radio)"
                                        : "";
        select_.emplace(connection,
                        ("SELECT radio, l.lat, l.lon, antenna_lat, antenna_lon, range, "
                         "timing_accuracy, observations, discarded, first_ms, last_ms, moved, "
                         "arfcn, " +
                         map + " FROM learnt_cells l" + join +
                         " WHERE mcc = ?1 AND mnc = ?2 AND area = ?3 AND cell = ?4 ORDER BY radio")
                            .c_str());
    }
}

// The radio is not part of the question, so cells of different radios that share the four numbers
// all come back, in alphabetical order of radio. Calls share one prepared statement, so a call
// must finish before the next begins.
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
            learnt.antenna = geo::LatLon{select.real(3), select.real(4)};
        }
        learnt.rangeMetres = select.real(5);
        learnt.timingAccuracyMetres = select.real(6);
        learnt.observations = select.integer(7);
        learnt.discarded = select.integer(8);
        learnt.firstMs = select.integer(9);
        learnt.lastMs = select.integer(10);
        learnt.moved = select.integer(11) != 0;
        learnt.arfcn = optionalAt<std::int64_t>(select, 12);
        // A cell without a stored map keeps the defaults: no bins, 0 sessions, 0 days, not
        // trusted.
        if (!select.isNull(13)) {
            readMap(select.text(13), learnt);
        }
        hits.push_back({select.text(0), learnt});
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // call depends on this.
    select.reset();
    return hits;
}

// Returns the id for a name, adding the source if it is new. A known name keeps its id and its
// first import time; now is then ignored.
std::int64_t sourceId(Connection& connection, const std::string& name, std::int64_t now) {
    Statement insert(connection,
                     "INSERT OR IGNORE INTO sources (name, first_imported) VALUES (?1, ?2)");
    insert.bind(1, std::string_view(name)).bind(2, now);
    insert.run();
    // Looked up by name because an ignored insert does not update SQLite's last inserted row id,
    // which would belong to some earlier row.
    Statement select(connection, "SELECT id FROM sources WHERE name = ?1");
    select.bind(1, std::string_view(name));
    select.step();
    return select.integer(0);
}

}  // namespace cellspot::celldb
