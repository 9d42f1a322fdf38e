#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "celldb/cell_lookup.h"

// Which numbers a network can carry in each value of a cell identity, so that a value no
// network uses is answered as such instead of as a cell missing from the data.
namespace cellspot::celldb {

// One value beyond what its radio numbers: "MNC 1000 (0 to 999)".
struct RangeProblem {
    std::string_view name;  // "MCC", "MNC", "LAC", "TAC", "SID", "NID", "BID" or "Cell ID"
    std::int64_t value = 0;
    std::int64_t highest = 0;
};

// The values of the query no network of its radio (the widest, when the radio is unknown)
// can carry: MCC and MNC over 999; LAC and LTE TAC over 65535, NR TAC over 2^24-1; a GSM
// cell over 65535, a UMTS or LTE cell over 2^28-1, an NR cell over 2^36-1. A CDMA query (its
// radio, or China Telecom picked with an MNC over 999) carries a SID up to 32767 and NID and
// BID up to 65535. Empty when every value can be real.
[[nodiscard]] std::vector<RangeProblem> outOfRange(const CellQuery& query,
                                                   std::string_view pickedOperator);

// "MNC 1000 is beyond what any network uses (0 to 999)".
[[nodiscard]] std::string describeInEnglish(const RangeProblem& problem);
// "MNC 1000 超出了网络使用的范围（0 到 999）".
[[nodiscard]] std::string describeInChinese(const RangeProblem& problem);

}  // namespace cellspot::celldb
