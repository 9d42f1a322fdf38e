#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "celldb/sqlite.h"

// When data is old enough to call out, and which command brings it up to date: the one rule
// the command line, the map page and the status all apply.
namespace cellspot::celldb {

// How a database is brought up to date.
enum class Freshening {
    Diffs,           // it holds a complete OpenCellID file from `update`: daily diffs apply
    SwitchToUpdate,  // its data was imported by hand: diffs have nothing to apply to
    Unknown,         // the caller cannot tell
};

// Diffs when the database records a complete OpenCellID file from `update`, else
// SwitchToUpdate. Throws SqliteError when the file cannot be read.
[[nodiscard]] Freshening fresheningOf(const Connection& connection);

// The command for a way of freshening: "cellspot-cli update --diffs" for Diffs,
// "cellspot-cli update --mcc 460" otherwise.
[[nodiscard]] std::string_view fresheningCommand(Freshening how);

// What to run, in English: "bring it up to date with: cellspot-cli update --diffs", or for
// data imported by hand how to switch to `update`; Unknown names both.
[[nodiscard]] std::string staleAdvice(Freshening how);

// Whole days since dataDay ("YYYY-MM-DD") at the Unix time now when that is more than
// kStaleDataDays; nullopt for sample data, an unknown day or data young enough.
[[nodiscard]] std::optional<int> staleDays(std::string_view dataDay, bool sample, long long now);

// Cell rows with fewer samples than this rest on too little to place them well.
inline constexpr std::int64_t kFewSamples = 3;
// A cell row whose own last update is older than this many days may describe a moved cell.
inline constexpr int kOldCellDays = 365 * 3;

// What makes one cell row's position doubtful: its own last update (Unix time) years old,
// and few samples. Empty fields when neither holds; age is nullopt for an unknown time.
struct CellDoubt {
    std::optional<int> updatedYearsAgo;      // whole years, when over kOldCellDays
    std::optional<std::int64_t> fewSamples;  // the sample count, when under kFewSamples
};
[[nodiscard]] CellDoubt cellDoubt(std::int64_t updated, std::int64_t samples, bool sample,
                                  long long now);

}  // namespace cellspot::celldb
