/*
 * Gathers the figures of an open cell database with SQL counts and turns them into advice for a
 * person. readStatus runs the queries and fills one DatabaseStatus; statusWarnings works from that
 * struct and the time it is given, so it needs no database. The observations and learnt_cells
 * tables may be absent and are looked for before they are queried, while cells and sources must
 * exist.
 */
#include "database_status.h"

#include <algorithm>

#include "celldb/observation_store.h"
#include "core/plural.h"

namespace cellspot::celldb {
namespace {

std::vector<CellCount> countCells(const Connection& connection) {
    std::vector<CellCount> counts;
    Statement select(connection,
                     "SELECT radio, mcc, mnc, count(*) FROM cells GROUP BY radio, mcc, mnc "
                     "ORDER BY radio, mcc, mnc");
    while (select.step()) {
        counts.push_back({select.text(0), select.integer(1), select.integer(2), select.integer(3)});
    }
    return counts;
}

std::vector<SourceSummary> summariseSources(const CellDatabase& database) {
    std::vector<SourceSummary> sources;
    Statement select(database.connection(),
                     ("SELECT s.id, s.name, " + database.sourceCreditColumns() +
                      ", (SELECT count(*) FROM cells c WHERE c.source_id = s.id) "
                      "FROM sources s ORDER BY s.id")
                         .c_str());
    while (select.step()) {
        SourceSummary source;
        source.id = select.integer(0);
        source.name = select.text(1);
        // The credit columns must fill positions 2 to 4, the last being the day, so that the cell
        // count lands at 5; one column more or less there shifts both reads below.
        source.credit = storedCredit(select, 2, source.name);
        source.dataDay = select.isNull(4) ? "" : select.text(4);
        source.cells = select.integer(5);
        sources.push_back(std::move(source));
    }
    const auto find = [&sources](std::int64_t id) {
        return std::ranges::find(sources, id, &SourceSummary::id);
    };
    if (hasTable(database.connection(), "observations")) {
        Statement observations(database.connection(),
                               "SELECT source_id, count(*) FROM observations GROUP BY source_id");
        while (observations.step()) {
            // Observations whose source has no row in sources are left out here, and so from the
            // total in readStatus as well.
            if (const auto source = find(observations.integer(0)); source != sources.end()) {
                source->observations = observations.integer(1);
            }
        }
    }
    for (const std::int64_t id : trustedSources(database.connection())) {
        if (const auto source = find(id); source != sources.end()) {
            source->trusted = true;
        }
    }
    return sources;
}

std::int64_t countRows(const Connection& connection, const char* table) {
    if (!hasTable(connection, table)) {
        return 0;
    }
    // A table name cannot be bound as a parameter, so it is joined into the SQL: pass only fixed
    // names. A count without GROUP BY gives one row even for an empty table, hence the single
    // step.
    Statement count(connection, (std::string("SELECT count(*) FROM ") + table).c_str());
    count.step();
    return count.integer(0);
}

}  // namespace

bool holdsCells(const CellDatabase& database) {
    // LIMIT 1 stops at the first row, where a count would walk the whole table.
    Statement any(database.connection(), "SELECT 1 FROM cells LIMIT 1");
    if (any.step()) {
        return true;
    }
    return hasTable(database.connection(), "learnt_cells") &&
           Statement(database.connection(), "SELECT 1 FROM learnt_cells LIMIT 1").step();
}

DatabaseStatus readStatus(const CellDatabase& database) {
    DatabaseStatus status;
    status.counts = countCells(database.connection());
    // Summing the groups gives the total without a second pass over cells.
    for (const CellCount& count : status.counts) {
        status.cells += count.cells;
    }
    status.sources = summariseSources(database);
    for (const SourceSummary& source : status.sources) {
        // A source without cells says nothing about the age of what lookups find. Days compare as
        // text, which is date order for YYYY-MM-DD: "2025-12-31" sorts before "2026-01-01", and an
        // empty day before both.
        if (source.cells > 0) {
            status.newestDataDay = std::max(status.newestDataDay, source.dataDay);
        }
    }
    status.lastUpdate = lastUpdate(database.connection());
    status.freshening = fresheningOf(database.connection());
    for (const SourceSummary& source : status.sources) {
        status.observations += source.observations;
    }
    status.learntCells = countRows(database.connection(), "learnt_cells");
    return status;
}

std::vector<std::string> statusWarnings(const DatabaseStatus& status, long long now) {
    std::vector<std::string> warnings;
    // Must come before the plain test for no cells, whose text says that every lookup answers
    // unknown: learnt cells still answer some.
    if (status.cells == 0 && status.learntCells > 0) {
        const std::string learnt = status.learntCells == 1
                                       ? "the one cell learnt from your own observations answers"
                                       : "the " + counted(status.learntCells, "cell") +
                                             " learnt from your own observations answer";
        warnings.emplace_back("the database holds no public cells: only " + learnt +
                              ". Download data with: cellspot-cli update --mcc 460");
        return warnings;
    }
    if (status.cells == 0) {
        warnings.emplace_back(
            "the database holds no cells: every lookup answers unknown. Download data with: "
            "cellspot-cli update --mcc 460");
        return warnings;
    }
    // An unknown day is told apart first, so that missing age information is not passed over in
    // silence as if the data were fresh. At most one warning leaves this function.
    if (!daysSince(status.newestDataDay, now)) {
        warnings.emplace_back("the day of the data is unknown");
    } else if (const auto age = staleDays(status.newestDataDay, false, now)) {
        warnings.push_back("the newest data is from " + status.newestDataDay + ", " +
                           std::to_string(*age) + " days ago: " + staleAdvice(status.freshening));
    }
    return warnings;
}

}  // namespace cellspot::celldb
