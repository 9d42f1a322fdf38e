#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The operator table made at build time, sorted by MCC and then MNC.
namespace cellspot::operators {

struct CountryRow {
    std::uint16_t mcc = 0;
    std::string_view name;  // in Chinese
};

struct OperatorRow {
    std::uint16_t mcc = 0;
    std::uint16_t mnc = 0;
    std::uint8_t mncDigits = 2;  // "01" or "001"
    std::string_view name;
    std::string_view windowChoice;  // 移动, 联通, 电信 or empty
};

[[nodiscard]] std::span<const CountryRow> countryRows();
[[nodiscard]] std::span<const OperatorRow> operatorRows();

}  // namespace cellspot::operators
