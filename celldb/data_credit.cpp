/*
 * Works out whom to credit for a source's cells and how old its data is. A provider stored in the
 * database wins; the source's file name is consulted only where that column is NULL. creditLine
 * joins whatever is known into one text.
 */
#include "data_credit.h"

#include <chrono>

#include "celldb/sample_data.h"
#include "core/dates.h"

namespace cellspot::celldb {
namespace {

bool isAllDigits(std::string_view text) {
    // The search finds nothing in an empty text either, so without the first test a file named
    // just ".csv.gz" would pass as a country's.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// OpenCellID's per-country files are named by MCC: "460.csv.gz".
bool isCountryFileName(std::string_view name) {
    constexpr std::string_view kSuffix = ".csv.gz";
    return name.ends_with(kSuffix) && isAllDigits(name.substr(0, name.size() - kSuffix.size()));
}

}  // namespace

DataCredit creditForFileName(std::string_view fileName) {
    if (fileName == kSampleDataName) {
        return {"SAMPLE DATA", "made up, not real cells"};
    }
    if (fileName.starts_with("cell_towers") || fileName.starts_with("OCID-") ||
        isCountryFileName(fileName)) {
        return {std::string(kOpenCellIdProvider), std::string(kOpenCellIdLicence)};
    }
    if (fileName.starts_with("MLS-")) {
        return {"Mozilla Location Service", "CC0 1.0 (public domain)"};
    }
    return {};
}

DataCredit storedCredit(const Statement& row, int column, const std::string& source) {
    if (row.isNull(column)) {
        return creditForFileName(source);
    }
    // A stored provider without a licence gets an empty one; the file name is not asked to fill it
    // in.
    return {row.text(column), row.isNull(column + 1) ? std::string() : row.text(column + 1)};
}

std::string creditLine(const DataCredit& credit) {
    if (credit.provider.empty()) {
        return credit.licence;
    }
    return credit.licence.empty() ? credit.provider : credit.provider + ", " + credit.licence;
}

std::optional<int> daysSince(std::string_view day, long long now) {
    const auto then = parseUtcDay(day);
    if (!then) {
        return std::nullopt;
    }
    // Rounds down to the start of the UTC day, so any time on the day itself gives 0 and a later
    // day gives a negative count.
    const auto today =
        std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(now)));
    return static_cast<int>((today - *then).count());
}

}  // namespace cellspot::celldb
