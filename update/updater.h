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
#include "update/result.h"

// Brings the cell database up to date from OpenCellID: a country's or the world's file,
// or the daily diffs after the day the database holds. Every file is downloaded and
// checked whole before the database is opened, so a fault of the download service leaves
// the database as it was. Downloads run without the database's writer lock (imports and
// the map service's submissions go on meanwhile); the lock is taken to apply them.
namespace cellspot::update {

enum class UpdateKind { Countries, Full, Diffs };

// Diffs one run applies at most; further behind, a complete file is the way back.
inline constexpr std::size_t kMostDiffsARun = 60;

// The earliest day a download's Last-Modified is believed for: no cell file of the
// service is older. 2000-01-01, Unix time.
inline constexpr std::int64_t kEarliestDataTime = 946'684'800;

struct UpdatePlan {
    std::string databasePath;
    UpdateKind kind = UpdateKind::Countries;
    std::vector<int> mccs = {460};     // for Countries
    std::optional<std::string> until;  // for Diffs: "YYYY-MM-DD", else today (UTC)
    std::string source;  // the download address, without a query; its user:password never shown
    std::string token;   // never shown
    std::filesystem::path cacheFolder;     // partial downloads, kept for resuming
    DownloadSettings download;             // its deadline is set from timeLimit
    std::chrono::seconds timeLimit{7200};  // for every download of the run together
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
    // Done only when everything the plan asked for was applied (today's diff, not yet
    // published, excepted); else what failed and what to do. Secrets are hidden in it.
    Result<Done> outcome = Failure{"the update did not run"};
    std::vector<celldb::UpdateRecord> applied;  // also those before a failure
    celldb::ImportReport report;                // summed over the files imported
};

// Runs the plan; never throws for a fault of the network, the service or the files. Stops
// at the first file that cannot be fetched or imported: with diffs, no day after it is
// applied, and it is not recorded, so the next run begins with it. Files a run stopped
// by force left in the cache folder (but partial downloads, kept for resuming) are
// removed first; one run at a time uses the cache folder.
[[nodiscard]] UpdateResult runUpdate(const UpdatePlan& plan);

// The day of the data in a complete file: the day of its Last-Modified time, unless that
// is missing, later than now, or before kEarliestDataTime: then the day of now.
[[nodiscard]] std::string dataDayOf(std::optional<std::int64_t> lastModified, std::int64_t now);

// The UTC days after `after` up to `until`, both "YYYY-MM-DD"; empty when none or when
// either is not such a day.
[[nodiscard]] std::vector<std::string> daysBetween(const std::string& after,
                                                   const std::string& until);

}  // namespace cellspot::update
