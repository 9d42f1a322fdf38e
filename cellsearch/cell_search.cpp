/*
 * Answers a search text with either a place or the known cells that match it as an identity. Text
 * that does not look like an identity goes to the place resolver; the rest is parsed into
 * readings, each looked up by cellsOf. A full key goes through CellLookup, while a partial one is
 * probed network by network with prepared statements. Results are capped at kMostCells and
 * labelled with the reading that they came from.
 */
#include "cell_search.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "celldb/cell_lookup.h"

namespace cellspot::cellsearch {
namespace {

// The networks of a country, read by jumping through the primary key from one to the next
// (a loose index scan): one seek each rather than a pass over their cells.
class NetworkWalk {
  public:
    explicit NetworkWalk(const celldb::CellDatabase& database)
        : nextMnc_(database.connection(),
                   "SELECT mnc FROM cells WHERE mcc = ?1 AND mnc > ?2 ORDER BY mnc LIMIT 1") {}

    // Returns the smallest MNC above the given one, or nullopt past the last. The value is copied
    // out before reset(), which ends the row and readies the statement for the next bind.
    std::optional<std::int64_t> mncAfter(std::int64_t mcc, std::int64_t mnc) {
        nextMnc_.bind(1, mcc).bind(2, mnc);
        std::optional<std::int64_t> value;
        if (nextMnc_.step()) {
            value = nextMnc_.integer(0);
        }
        nextMnc_.reset();
        return value;
    }

  private:
    celldb::Statement nextMnc_;
};

// Finds a cell number in one network, with or without a known area. Both statements select the
// same first seven columns in the same order, because collect() reads them by position; only the
// second adds the area as an eighth.
class CellProbe {
  public:
    explicit CellProbe(const celldb::CellDatabase& database)
        : probe_(database.connection(),
                 "SELECT radio, lon, lat, range, samples, created, updated FROM cells WHERE "
                 "mcc = ?1 AND mnc = ?2 AND area = ?3 AND cell = ?4"),
          // A cell identity in every area of a network: one pass over the network's rows,
          // which costs less than a seek per area once areas are many.
          anyArea_(database.connection(),
                   "SELECT radio, lon, lat, range, samples, created, updated, area FROM cells "
                   "WHERE mcc = ?1 AND mnc = ?2 AND cell = ?3") {}

    void findInAnyArea(const Reading& reading, std::int64_t mnc,
                       std::vector<celldb::CellRow>& found) {
        anyArea_.bind(1, reading.mcc).bind(2, mnc).bind(3, reading.cell);
        collect(anyArea_, reading, mnc, std::nullopt, found);
    }

    void find(const Reading& reading, std::int64_t mnc, std::int64_t area,
              std::vector<celldb::CellRow>& found) {
        probe_.bind(1, reading.mcc).bind(2, mnc).bind(3, area).bind(4, reading.cell);
        collect(probe_, reading, mnc, area, found);
    }

  private:
    // The bound statement's rows of the reading's radio, up to kMostCells in all; the area
    // is the one bound, or else the row's eighth column.
    static void collect(celldb::Statement& rows, const Reading& reading, std::int64_t mnc,
                        std::optional<std::int64_t> area, std::vector<celldb::CellRow>& found) {
        // The limit counts the rows in found across all networks, since the caller passes the same
        // vector each time. Rows of another radio are skipped below and do not use it up.
        while (rows.step() && found.size() < kMostCells) {
            celldb::CellRow row{rows.text(0),
                                reading.mcc,
                                mnc,
                                area ? *area : rows.integer(7),
                                reading.cell,
                                rows.real(1),
                                rows.real(2),
                                rows.integer(3),
                                rows.integer(4),
                                rows.integer(5),
                                rows.integer(6)};
            if (reading.radio.empty() || row.radio == reading.radio) {
                found.push_back(std::move(row));
            }
        }
        rows.reset();
    }

    celldb::Statement probe_;
    celldb::Statement anyArea_;
};

// Merges the database's hits with the cells learnt from observations into one list of rows. The
// probes for partial keys read only the cells table, so learnt cells come in by this route alone.
std::vector<celldb::CellRow> cellsOfFullKey(const Reading& reading,
                                            const celldb::CellDatabase& database) {
    celldb::CellLookup lookup(database);
    const celldb::LookupResult result =
        lookup.find({reading.mcc, reading.mnc, reading.area, reading.cell});
    std::vector<celldb::CellRow> rows;
    for (const celldb::CellHit& hit : result.cells) {
        rows.push_back(hit.row);
    }
    constexpr std::int64_t kMsPerSecond = 1000;
    // A learnt cell is given the shape of a database row: its centre becomes the position, its
    // observations the samples, and its times go from milliseconds to whole seconds, so 1500 ms
    // becomes 1.
    for (const celldb::LearntHit& hit : result.learnt) {
        rows.push_back({hit.radio, reading.mcc, reading.mnc, reading.area, reading.cell,
                        hit.cell.centre.lon, hit.cell.centre.lat,
                        static_cast<std::int64_t>(hit.cell.rangeMetres), hit.cell.observations,
                        hit.cell.firstMs / kMsPerSecond, hit.cell.lastMs / kMsPerSecond});
    }
    // The lookup's key has no radio, so cells of other radios are removed afterwards. An empty
    // radio in the reading keeps them all.
    std::erase_if(rows, [&](const celldb::CellRow& row) {
        return !reading.radio.empty() && row.radio != reading.radio;
    });
    return rows;
}

// A negative MNC in the reading means that none was given, and then every network of the country
// is tried.
std::vector<std::int64_t> networksOf(const Reading& reading, NetworkWalk& walk) {
    if (reading.mnc >= 0) {
        return {reading.mnc};
    }
    std::vector<std::int64_t> networks;
    // Starting from -1 lets MNC 0 be found. With networks 0, 1 and 11, the walk asks for the next
    // after -1, 0, 1 and 11, and the last answer is empty and ends it.
    for (auto mnc = walk.mncAfter(reading.mcc, -1); mnc; mnc = walk.mncAfter(reading.mcc, *mnc)) {
        networks.push_back(*mnc);
    }
    return networks;
}

}  // namespace

std::vector<celldb::CellRow> cellsOf(const Reading& reading, const celldb::CellDatabase& database) {
    if (reading.fullKey()) {
        return cellsOfFullKey(reading, database);
    }
    NetworkWalk walk(database);
    CellProbe probe(database);
    std::vector<celldb::CellRow> found;
    for (const std::int64_t mnc : networksOf(reading, walk)) {
        // As with the MNC, a negative area stands for one not given.
        if (reading.area >= 0) {
            probe.find(reading, mnc, reading.area, found);
        } else {
            probe.findInAnyArea(reading, mnc, found);
        }
    }
    return found;
}

SearchAnswer search(std::string_view text, const celldb::CellDatabase& database,
                    const PlaceResolver& places, int gnbBits) {
    SearchAnswer answer;
    if (!looksLikeIdentity(text)) {
        auto place = places(text);
        // The resolver's answer holds either a place or a message that says why there is none.
        if (auto* found = std::get_if<FoundPlace>(&place)) {
            answer.place = std::move(*found);
        } else {
            answer.problem = std::get<std::string>(place);
        }
        return answer;
    }
    IdentityText read = readIdentityText(text, gnbBits);
    // The readings are kept in the answer even when no cell matches them later.
    answer.readings = std::move(read.readings);
    if (answer.readings.empty()) {
        answer.problem = std::move(read.problem);
        return answer;
    }
    // Readings that differ only in their radio (an ECI that may also be a UMTS cell ID) share
    // one look through the database.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>,
             std::vector<celldb::CellRow>>
        looked;
    for (const Reading& reading : answer.readings) {
        const auto key = std::tuple(reading.mcc, reading.mnc, reading.area, reading.cell);
        if (!looked.contains(key)) {
            // The shared look must not filter by radio. Otherwise, the rows stored for an LTE
            // reading would lack the UMTS ones that a later reading with the same key needs.
            Reading anyRadio = reading;
            anyRadio.radio.clear();
            looked.emplace(key, cellsOf(anyRadio, database));
        }
        for (const celldb::CellRow& row : looked.at(key)) {
            // The radio left out of the look is applied here, for each reading. Readings are
            // served in order, so the earlier ones fill the answer first when the limit is
            // reached.
            const bool ofRadio = reading.radio.empty() || row.radio == reading.radio;
            if (ofRadio && answer.cells.size() < kMostCells) {
                answer.cells.push_back({reading.summary, row});
            }
        }
    }
    if (answer.cells.empty()) {
        answer.problem = "no known cell has this identity";
    }
    return answer;
}

}  // namespace cellspot::cellsearch
