#include "cell_search.h"

#include <algorithm>
#include <limits>

#include "celldb/cell_lookup.h"

namespace cellspot::cellsearch {
namespace {

constexpr std::int64_t kLastKey = std::numeric_limits<std::int64_t>::max();

// The distinct values of one key column after the ones fixed before it, read by jumping
// through the primary key from one value to the next (a loose index scan), so a country's
// networks and areas cost one seek each rather than a pass over their cells.
class KeyWalk {
  public:
    explicit KeyWalk(const celldb::CellDatabase& database)
        : nextMnc_(database.connection(),
                   "SELECT mnc FROM cells WHERE mcc = ?1 AND mnc > ?2 ORDER BY mnc LIMIT 1"),
          nextArea_(database.connection(),
                    "SELECT area FROM cells WHERE mcc = ?1 AND mnc = ?2 AND area > ?3 "
                    "ORDER BY area LIMIT 1") {}

    std::optional<std::int64_t> mncAfter(std::int64_t mcc, std::int64_t mnc) {
        return next(nextMnc_.bind(1, mcc).bind(2, mnc));
    }
    std::optional<std::int64_t> areaAfter(std::int64_t mcc, std::int64_t mnc, std::int64_t area) {
        return next(nextArea_.bind(1, mcc).bind(2, mnc).bind(3, area));
    }

  private:
    static std::optional<std::int64_t> next(celldb::Statement& statement) {
        std::optional<std::int64_t> value;
        if (statement.step()) {
            value = statement.integer(0);
        }
        statement.reset();
        return value;
    }

    celldb::Statement nextMnc_;
    celldb::Statement nextArea_;
};

class CellProbe {
  public:
    explicit CellProbe(const celldb::CellDatabase& database)
        : probe_(database.connection(),
                 "SELECT radio, lon, lat, range, samples, created, updated FROM cells WHERE "
                 "mcc = ?1 AND mnc = ?2 AND area = ?3 AND cell = ?4") {}

    void find(const Reading& reading, std::int64_t mnc, std::int64_t area,
              std::vector<celldb::CellRow>& found) {
        probe_.bind(1, reading.mcc).bind(2, mnc).bind(3, area).bind(4, reading.cell);
        while (probe_.step() && found.size() < kMostCells) {
            celldb::CellRow row{probe_.text(0),
                                reading.mcc,
                                mnc,
                                area,
                                reading.cell,
                                probe_.real(1),
                                probe_.real(2),
                                probe_.integer(3),
                                probe_.integer(4),
                                probe_.integer(5),
                                probe_.integer(6)};
            if (reading.radio.empty() || row.radio == reading.radio) {
                found.push_back(std::move(row));
            }
        }
        probe_.reset();
    }

  private:
    celldb::Statement probe_;
};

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
    for (const celldb::LearntHit& hit : result.learnt) {
        rows.push_back({hit.radio, reading.mcc, reading.mnc, reading.area, reading.cell,
                        hit.cell.centre.lon, hit.cell.centre.lat,
                        static_cast<std::int64_t>(hit.cell.rangeMetres), hit.cell.observations,
                        hit.cell.firstMs / kMsPerSecond, hit.cell.lastMs / kMsPerSecond});
    }
    std::erase_if(rows, [&](const celldb::CellRow& row) {
        return !reading.radio.empty() && row.radio != reading.radio;
    });
    return rows;
}

std::vector<std::int64_t> networksOf(const Reading& reading, KeyWalk& walk) {
    if (reading.mnc >= 0) {
        return {reading.mnc};
    }
    std::vector<std::int64_t> networks;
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
    KeyWalk walk(database);
    CellProbe probe(database);
    std::vector<celldb::CellRow> found;
    for (const std::int64_t mnc : networksOf(reading, walk)) {
        if (reading.area >= 0) {
            probe.find(reading, mnc, reading.area, found);
            continue;
        }
        for (auto area = walk.areaAfter(reading.mcc, mnc, -1); area && found.size() < kMostCells;
             area = walk.areaAfter(reading.mcc, mnc, *area)) {
            probe.find(reading, mnc, *area, found);
        }
    }
    return found;
}

SearchAnswer search(std::string_view text, const celldb::CellDatabase& database,
                    const PlaceResolver& places, int gnbBits) {
    SearchAnswer answer;
    if (!looksLikeIdentity(text)) {
        auto place = places(text);
        if (auto* found = std::get_if<FoundPlace>(&place)) {
            answer.place = std::move(*found);
        } else {
            answer.problem = std::get<std::string>(place);
        }
        return answer;
    }
    IdentityText read = readIdentityText(text, gnbBits);
    answer.readings = std::move(read.readings);
    if (answer.readings.empty()) {
        answer.problem = std::move(read.problem);
        return answer;
    }
    for (const Reading& reading : answer.readings) {
        for (celldb::CellRow& row : cellsOf(reading, database)) {
            if (answer.cells.size() < kMostCells) {
                answer.cells.push_back({reading.summary, std::move(row)});
            }
        }
    }
    if (answer.cells.empty()) {
        answer.problem = "no known cell has this identity";
    }
    return answer;
}

}  // namespace cellspot::cellsearch
