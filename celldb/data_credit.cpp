#include "data_credit.h"

#include <chrono>
#include <cstdio>

#include "celldb/sample_data.h"

namespace cellspot::celldb {
namespace {

bool isAllDigits(std::string_view text) {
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

std::string creditLine(const DataCredit& credit) {
    if (credit.provider.empty()) {
        return credit.licence;
    }
    return credit.licence.empty() ? credit.provider : credit.provider + ", " + credit.licence;
}

std::optional<int> daysSince(std::string_view day, long long now) {
    int year = 0;
    unsigned month = 0;
    unsigned dayOfMonth = 0;
    char end = 0;
    const std::string text(day);
    if (text.size() != 10 ||
        std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &year, &month, &dayOfMonth, &end) != 3) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(dayOfMonth)};
    if (!date.ok()) {
        return std::nullopt;
    }
    const auto then = std::chrono::sys_days(date);
    const auto today =
        std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(now)));
    return static_cast<int>((today - then).count());
}

}  // namespace cellspot::celldb
