#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Who runs a mobile network, from its MCC and MNC.
namespace cellspot::operators {

struct NetworkOperator {
    std::string country;       // "日本"; empty when the MCC is unknown
    std::string name;          // "NTTdocomo"; empty when the pair is unknown
    std::string code;          // "440-10", the MNC written with its own digits
    std::string windowChoice;  // 移动, 联通 or 电信 for China's three operators
    // "中国联通 (460-01)", "日本 NTTdocomo (440-10)", "日本 未知运营商 (440-77)".
    [[nodiscard]] std::string label() const;
};

[[nodiscard]] NetworkOperator operatorOf(std::int64_t mcc, std::int64_t mnc);

// A CDMA network by its SID, which takes the MNC's place in cell dumps: in China every
// CDMA network is 中国电信's ("中国电信 (SID 13824)"); elsewhere the operator is unknown.
[[nodiscard]] NetworkOperator cdmaOperatorOf(std::int64_t mcc, std::int64_t sid);

// "所选运营商为移动，MNC 1 属于中国联通" when the operator picked in the window is
// not the one the MNC belongs to; empty when they agree or the MNC is not one of
// China's three operators'.
[[nodiscard]] std::string choiceMismatch(std::string_view picked, std::int64_t mcc,
                                         std::int64_t mnc);

}  // namespace cellspot::operators
