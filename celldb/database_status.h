#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "celldb/cell_database.h"
#include "celldb/data_age.h"
#include "celldb/data_credit.h"
#include "celldb/update_record.h"

// What a cell database holds, where it came from and how old it is.
namespace cellspot::celldb {

struct CellCount {
    std::string radio;
    std::int64_t mcc = 0;
    std::int64_t mnc = 0;
    std::int64_t cells = 0;
};

struct SourceSummary {
    std::int64_t id = 0;  // an import's id, by which its trust is given or taken back
    std::string name;
    DataCredit credit;
    std::string dataDay;  // empty when unknown
    std::int64_t cells = 0;
    std::int64_t observations = 0;  // of the user's own, from this log or submission
    bool trusted = false;           // a move its observations show is believed at once
};

struct DatabaseStatus {
    std::int64_t cells = 0;
    std::vector<CellCount> counts;  // by radio, MCC and MNC
    std::vector<SourceSummary> sources;
    std::optional<UpdateRecord> lastUpdate;
    std::string newestDataDay;  // the newest day of any source's data; empty when unknown
    Freshening freshening = Freshening::Unknown;  // how the data is brought up to date
    std::int64_t observations = 0;                // the user's own, from logs and submissions
    std::int64_t learntCells = 0;                 // cells learnt from them
};

// Whether the database holds any cell; cheap on a large file.
[[nodiscard]] bool holdsCells(const CellDatabase& database);

// Reads the figures; throws SqliteError when the file cannot be read.
[[nodiscard]] DatabaseStatus readStatus(const CellDatabase& database);

// Warnings for a person: no cells, or data older than kStaleDataDays at the time now.
[[nodiscard]] std::vector<std::string> statusWarnings(const DatabaseStatus& status, long long now);

}  // namespace cellspot::celldb
