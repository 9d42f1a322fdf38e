#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "celldb/sqlite.h"

// The record of downloaded files imported into the cell database, one row a file.
namespace cellspot::celldb {

struct UpdateRecord {
    std::string provider;  // "OpenCellID"
    std::string kind;      // "mcc", "full" or "diff"
    std::string file;      // the file's name at the provider
    std::string mccs;      // "460,461": the MCCs kept; empty for every MCC
    std::string dataDay;   // "YYYY-MM-DD" of the data
    std::uint64_t rowsRead = 0;
    std::uint64_t rowsKept = 0;   // new or replaced cells
    std::int64_t importedAt = 0;  // Unix time
};

void recordUpdate(Connection& connection, const UpdateRecord& record);

// Every update of the provider, oldest first; none for a file from before the record.
[[nodiscard]] std::vector<UpdateRecord> updatesOf(const Connection& connection,
                                                  const std::string& provider);

// The latest update of any provider.
[[nodiscard]] std::optional<UpdateRecord> lastUpdate(const Connection& connection);

}  // namespace cellspot::celldb
