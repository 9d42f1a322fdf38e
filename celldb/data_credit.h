#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "celldb/sqlite.h"

// Who made the cell data a source holds, under which licence, and how old it is.
namespace cellspot::celldb {

struct DataCredit {
    std::string provider;  // "OpenCellID"; empty when unknown
    std::string licence;   // "CC BY-SA 4.0"; empty when unknown
};

inline constexpr std::string_view kOpenCellIdProvider = "OpenCellID";
inline constexpr std::string_view kOpenCellIdLicence = "CC BY-SA 4.0";

// Data older than this many days is called out as old.
inline constexpr int kStaleDataDays = 30;

// The credit a file's name tells: OpenCellID's file names (cell_towers.csv.gz,
// 460.csv.gz, OCID-diff-…), the Mozilla Location Service's (MLS-…), the bundled sample;
// empty fields for any other name.
[[nodiscard]] DataCredit creditForFileName(std::string_view fileName);

// The credit a row holds in its provider and licence columns (from `column` on), else
// the one the source's file name tells.
[[nodiscard]] DataCredit storedCredit(const Statement& row, int column, const std::string& source);

// The credit as one line, "OpenCellID, CC BY-SA 4.0"; empty when nothing is known.
[[nodiscard]] std::string creditLine(const DataCredit& credit);

// Whole days from the UTC day "YYYY-MM-DD" to the given Unix time; nullopt when the text
// is no such day.
[[nodiscard]] std::optional<int> daysSince(std::string_view day, long long now);

}  // namespace cellspot::celldb
