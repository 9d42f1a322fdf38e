#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "celldb/importer.h"
#include "celldb/update_record.h"
#include "update/downloader.h"

// Brings the cell database up to date from OpenCellID: a country's or the world's file,
// or the daily diffs after the day the database holds. Every file is downloaded and
// checked whole before the database is opened, so a fault of the download service leaves
// the database as it was.
namespace cellspot::update {

enum class UpdateKind { Countries, Full, Diffs };

struct UpdatePlan {
    std::string databasePath;
    UpdateKind kind = UpdateKind::Countries;
    std::vector<int> mccs = {460};      // for Countries
    std::optional<std::string> until;   // for Diffs: "YYYY-MM-DD", else today (UTC)
    std::string source;                 // the download address, without a query
    std::string token;                  // never shown
    std::filesystem::path cacheFolder;  // partial downloads, kept for resuming
    DownloadSettings download;
    std::size_t importMemoryBytes = celldb::kDefaultImportMemory;
    std::int64_t now = 0;                         // Unix time
    std::function<void(const std::string&)> say;  // lines for a person
    std::function<void(const celldb::ImportProgress&)> importProgress;
    // How one checked file is imported; empty: celldb::importDumps. A seam for tests that
    // need an import to fail.
    std::function<celldb::ImportReport(celldb::CellDatabase&, const std::string&,
                                       const celldb::ImportOptions&)>
        importFile;
};

struct UpdateResult {
    bool ok = false;
    std::vector<std::string> errors;  // each says what to do
    std::vector<celldb::UpdateRecord> applied;
    celldb::ImportReport report;  // summed over the files imported
};

// Runs the plan; never throws for a fault of the network, the service or the files. Stops
// at the first file that cannot be fetched or imported: with diffs, no day after it is
// applied, and it is not recorded, so the next run begins with it.
[[nodiscard]] UpdateResult runUpdate(const UpdatePlan& plan);

// The cache folder: $XDG_CACHE_HOME/cellspot, else ~/.cache/cellspot.
[[nodiscard]] std::filesystem::path defaultCacheFolder();

// The UTC days after `after` up to `until`, both "YYYY-MM-DD"; empty when none or when
// either is not such a day.
[[nodiscard]] std::vector<std::string> daysBetween(const std::string& after,
                                                   const std::string& until);

}  // namespace cellspot::update
