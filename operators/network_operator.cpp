#include "network_operator.h"

#include <algorithm>
#include <string>

#include "operators/operator_table.h"

namespace cellspot::operators {
namespace {

constexpr std::int64_t kChinaMcc = 460;

std::string padded(std::int64_t number, int digits) {
    std::string text = std::to_string(number);
    if (number >= 0 && static_cast<int>(text.size()) < digits) {
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    }
    return text;
}

const OperatorRow* findRow(std::int64_t mcc, std::int64_t mnc) {
    const auto rows = operatorRows();
    const auto key = [](const OperatorRow& row) {
        return std::pair<std::int64_t, std::int64_t>{row.mcc, row.mnc};
    };
    const auto found = std::ranges::lower_bound(rows, std::pair{mcc, mnc}, {}, key);
    return found != rows.end() && key(*found) == std::pair{mcc, mnc} ? &*found : nullptr;
}

std::string countryName(std::int64_t mcc) {
    const auto rows = countryRows();
    const auto found = std::ranges::lower_bound(
        rows, mcc, {}, [](const CountryRow& row) { return static_cast<std::int64_t>(row.mcc); });
    return found != rows.end() && found->mcc == mcc ? std::string(found->name) : std::string();
}

}  // namespace

std::string NetworkOperator::label() const {
    const bool china = country == "中国" && !name.empty();
    std::string text = china || country.empty() ? std::string() : country + " ";
    text += name.empty() ? "未知运营商" : name;
    return text + " (" + code + ")";
}

NetworkOperator operatorOf(std::int64_t mcc, std::int64_t mnc) {
    NetworkOperator found;
    found.country = countryName(mcc);
    const OperatorRow* row = findRow(mcc, mnc);
    found.code = padded(mcc, 3) + "-" + padded(mnc, row != nullptr ? row->mncDigits : 2);
    if (row != nullptr) {
        found.name = row->name;
        found.windowChoice = row->windowChoice;
    }
    return found;
}

NetworkOperator cdmaOperatorOf(std::int64_t mcc, std::int64_t sid) {
    NetworkOperator found;
    found.country = countryName(mcc);
    found.code = "SID " + std::to_string(sid);
    if (mcc == kChinaMcc) {
        const auto rows = operatorRows();
        const auto telecom = std::ranges::find_if(rows, [](const OperatorRow& row) {
            return row.mcc == kChinaMcc && row.windowChoice == "电信";
        });
        if (telecom != rows.end()) {
            found.name = telecom->name;
            found.windowChoice = telecom->windowChoice;
        }
    }
    return found;
}

std::string choiceMismatch(std::string_view picked, std::int64_t mcc, std::int64_t mnc) {
    if (mcc != kChinaMcc) {
        return {};
    }
    const NetworkOperator owner = operatorOf(mcc, mnc);
    if (owner.windowChoice.empty() || owner.windowChoice == picked) {
        return {};
    }
    return "所选运营商为" + std::string(picked) + "，MNC " + std::to_string(mnc) + " 属于" +
           owner.name;
}

}  // namespace cellspot::operators
