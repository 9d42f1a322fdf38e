#include "identity_range.h"

namespace cellspot::celldb {
namespace {

constexpr std::int64_t kHighestCode = 999;
constexpr std::int64_t kHighest16 = (std::int64_t{1} << 16) - 1;
constexpr std::int64_t kHighestSid = (std::int64_t{1} << 15) - 1;
constexpr std::int64_t kHighestNrTac = (std::int64_t{1} << 24) - 1;
constexpr std::int64_t kHighest28 = (std::int64_t{1} << 28) - 1;
constexpr std::int64_t kHighestNci = (std::int64_t{1} << 36) - 1;

struct Limits {
    std::string_view mncName;
    std::int64_t mnc;
    std::string_view areaName;
    std::int64_t area;
    std::string_view cellName;
    std::int64_t cell;
};

// 3GPP TS 23.003: LAC and LTE TAC 16 bits, NR TAC 24; GSM CI 16 bits, UMTS RNC and cell
// and LTE ECI 28, NR NCI 36. CDMA (TIA IS-2000): SID 15 bits, NID and BID 16.
Limits limitsFor(std::string_view radio, bool cdma) {
    if (cdma) {
        return {"SID", kHighestSid, "NID", kHighest16, "BID", kHighest16};
    }
    if (radio == "GSM") {
        return {"MNC", kHighestCode, "LAC", kHighest16, "Cell ID", kHighest16};
    }
    if (radio == "UMTS") {
        return {"MNC", kHighestCode, "LAC", kHighest16, "Cell ID", kHighest28};
    }
    if (radio == "LTE") {
        return {"MNC", kHighestCode, "TAC", kHighest16, "Cell ID", kHighest28};
    }
    return {"MNC",         kHighestCode, radio == "NR" ? "TAC" : "LAC",
            kHighestNrTac, "Cell ID",    kHighestNci};
}

}  // namespace

std::vector<RangeProblem> outOfRange(const CellQuery& query, std::string_view pickedOperator) {
    // 电信's MNC box carries a CDMA SID; an MNC in its SID range is one when nothing else
    // was said.
    const bool sidTyped = (pickedOperator == "电信" && query.mnc > kHighestCode) ||
                          (pickedOperator.empty() && isTelecomSid(query.mcc, query.mnc));
    const bool cdma = query.radio == "CDMA" || (query.radio.empty() && sidTyped);
    const Limits limits = limitsFor(query.radio, cdma);
    std::vector<RangeProblem> problems;
    const auto check = [&problems](std::string_view name, std::int64_t value, std::int64_t top) {
        if (value < 0 || value > top) {
            problems.push_back({name, value, top});
        }
    };
    check("MCC", query.mcc, kHighestCode);
    check(limits.mncName, query.mnc, limits.mnc);
    check(limits.areaName, query.area, limits.area);
    check(limits.cellName, query.cell, limits.cell);
    return problems;
}

std::string describeInEnglish(const RangeProblem& problem) {
    return std::string(problem.name) + ' ' + std::to_string(problem.value) +
           " is beyond what any network uses (0 to " + std::to_string(problem.highest) + ")";
}

std::string describeInChinese(const RangeProblem& problem) {
    return std::string(problem.name) + ' ' + std::to_string(problem.value) +
           " 超出了网络使用的范围（0 到 " + std::to_string(problem.highest) + "）";
}

}  // namespace cellspot::celldb
