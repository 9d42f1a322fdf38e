#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

// Which cells a cell tile holds: by operator, radio, where the cell is known from and when it
// was last updated. Read from the tile address's query: operator=mobile,unicom,telecom,
// broadnet,other; radio=GSM,UMTS,CDMA,LTE,NR; source=dump or learnt; since=Unix seconds.
namespace cellspot::celltiles {

enum class OperatorGroup : std::uint8_t { Mobile, Unicom, Telecom, Broadnet, Other };
inline constexpr std::size_t kOperatorGroups = 5;

// "mobile", "unicom", "telecom", "broadnet", "other": the tile's operator values.
[[nodiscard]] std::string_view groupName(OperatorGroup group);

// 中国移动, 中国联通, 中国电信 (CDMA cells by their SID), 中国广电, or anyone else.
[[nodiscard]] OperatorGroup operatorGroup(std::int64_t mcc, std::int64_t mnc,
                                          std::string_view radio);

inline constexpr std::array<std::string_view, 5> kRadios = {"GSM", "UMTS", "CDMA", "LTE", "NR"};

enum class SourceChoice : std::uint8_t { Any, Dump, Learnt };

struct CellFilter {
    std::array<bool, kOperatorGroups> operators{true, true, true, true, true};
    std::array<bool, kRadios.size()> radios{true, true, true, true, true};
    SourceChoice source = SourceChoice::Any;
    std::int64_t updatedSince = 0;  // Unix seconds; 0 keeps every date

    // Whether the filter keeps every cell.
    [[nodiscard]] bool keepsAll() const;
    [[nodiscard]] bool keeps(std::int64_t mcc, std::int64_t mnc, std::string_view radio,
                             bool learnt, std::int64_t updated) const;
};

// The filter the query's parameters ask for, or what was wrong with which parameter.
[[nodiscard]] std::variant<CellFilter, std::string> readCellFilter(
    const std::map<std::string, std::string, std::less<>>& parameters);

}  // namespace cellspot::celltiles
