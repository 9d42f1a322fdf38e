#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "celldb/cell_database.h"
#include "celldb/data_credit.h"
#include "core/clock.h"

// Imports public cell dumps into the cell database: streaming, in batched transactions,
// re-runnable (a newer "updated" replaces an older row, anything else leaves it).
namespace cellspot::celldb {

struct ImportProgress {
    std::string file;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t rowsRead = 0;
    std::uint64_t rowsWritten = 0;  // of rowsToWrite, once the file is read and sorted
    std::uint64_t rowsToWrite = 0;
    bool writesAfterReading = false;  // reading is then the first half of the work
    bool indexing = false;            // every file is written; the position index is built
};

inline constexpr std::size_t kDefaultImportMemory = std::size_t{256} << 20;

struct ImportOptions {
    std::vector<std::int64_t> mccs;                       // keep only these; empty: all
    std::size_t batchRows = 100'000;                      // rows per transaction
    std::size_t memoryBytes = kDefaultImportMemory;       // rows held for sorting
    std::function<void(const ImportProgress&)> progress;  // called now and then
    // Whole files only: a file cut short, or one that does not start with the dump's
    // header row, keeps none of its rows. For downloads, where such a file is a fault.
    bool wholeFilesOnly = false;
    std::optional<DataCredit> credit;    // else told by the file's name
    std::optional<std::string> dataDay;  // "YYYY-MM-DD"; else the newest row's day
    // The database is a new file that is put in place only once complete (see
    // ImportTarget), so no reader sees it before: it is written without a journal or
    // syncs, in one transaction, and switched to WAL mode and synced at the end. An
    // import that stops leaves a file to throw away, never one to keep.
    bool newFile = false;
    const Clock* clock = &systemClock();  // rows dated after its day are refused
};

// Where an import spent its time, in seconds.
struct ImportTimes {
    double reading = 0;   // reading and parsing the files
    double sorting = 0;   // sorting rows, spilling and merging runs
    double writing = 0;   // writing rows into the table
    double areas = 0;     // summarising the areas written
    double indexing = 0;  // building the position index
};

struct MalformedRow {
    std::string file;
    std::uint64_t line = 0;
    std::string reason;
};

struct ImportReport {
    std::uint64_t rowsRead = 0;   // data rows, header rows not counted
    std::uint64_t kept = 0;       // new cells
    std::uint64_t replaced = 0;   // cells updated by a newer row
    std::uint64_t unchanged = 0;  // rows no newer than the cell already stored
    std::uint64_t filtered = 0;   // rows of another MCC
    std::uint64_t malformed = 0;
    std::uint64_t discarded = 0;               // rows of damaged files, none of them kept
    std::vector<MalformedRow> firstMalformed;  // the first few, for the report
    std::vector<std::string> fileErrors;       // files that could not be read to the end
    std::string newestDay;                     // of the newest row kept, "YYYY-MM-DD"
    std::uint64_t peakSpillBytes = 0;          // the most the sort's temporary files held
    ImportTimes times;

    static constexpr std::size_t kMalformedShown = 5;
};

// Imports every file in turn. Each file is read whole and its rows sorted by key before
// any is written, then written in transactions of batchRows: a crash keeps every batch
// that was committed and nothing of the one in progress (unless newFile). Inside a
// transaction the caller holds (ImportSession), everything is written in that one, and
// what is kept is the caller's to decide. Rows of one key
// in one file are written once, as the newest of them, and counted as if written one by
// one (exactly so while the file's rows fit in memory). A malformed row (a line over
// kMaxLineLength bytes included) is counted and skipped. A file that cannot be opened is
// reported and the rest go on; a gzip file cut short keeps its whole lines and is
// reported; a damaged gzip file (bad data or check sum) keeps none of its rows, counted
// as discarded, since no row of it can be trusted. Source names are stored as valid
// UTF-8. Throws SqliteError only when the database itself fails; batches committed
// before stay (in the caller's transaction: until the caller rolls it back).
[[nodiscard]] ImportReport importDumps(CellDatabase& database,
                                       const std::vector<std::string>& files,
                                       const ImportOptions& options = {});

// Imports dump text held in memory, recorded under the source name given.
ImportReport importText(CellDatabase& database, const std::string& sourceName,
                        std::string_view text);

}  // namespace cellspot::celldb
