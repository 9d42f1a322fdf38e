/*
 * Reads a cell filter from request parameters and tests cells against it. readCellFilter changes
 * just what the parameters name and returns a reason in place of a filter when one cannot be read.
 * keeps then applies source, time, radio and operator to a cell, using operatorGroup to turn its
 * network codes into an index among the operator flags.
 */
#include "cell_filter.h"

#include <algorithm>
#include <charconv>

#include "operators/network_operator.h"

namespace cellspot::celltiles {
namespace {

// Must follow the order of OperatorGroup: groupName and the flags picked from these names both go
// by position.
constexpr std::array<std::string_view, kOperatorGroups> kGroupNames = {
    "mobile", "unicom", "telecom", "broadnet", "other"};
constexpr std::int64_t kFirstTelecomSid = 13'824;
constexpr std::int64_t kLastTelecomSid = 14'335;
constexpr std::int64_t kChinaMcc = 460;

// The comma-separated words of a parameter, each one of `names`; the reason when not.
template <std::size_t N>
std::variant<std::array<bool, N>, std::string> chosen(std::string_view value,
                                                      const std::array<std::string_view, N>& names,
                                                      std::string_view parameter) {
    // Flags start false, so naming some words drops the others: "mobile,telecom" sets the first
    // and third of the five. An empty value sets none.
    std::array<bool, N> picked{};
    while (!value.empty()) {
        // Without a comma this is npos, and substr then takes the whole remainder as the last
        // word.
        const auto comma = value.find(',');
        const std::string_view word = value.substr(0, comma);
        const auto found = std::ranges::find(names, word);
        if (found == names.end()) {
            std::string known;
            for (const std::string_view name : names) {
                known += (known.empty() ? "" : ", ") + std::string(name);
            }
            return std::string(parameter) + " “" + std::string(word) + "” is none of " + known;
        }
        picked[static_cast<std::size_t>(found - names.begin())] = true;
        // npos + 1 wraps to 0, so without this case the last word would be read again forever.
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    return picked;
}

}  // namespace

std::string_view groupName(OperatorGroup group) {
    return kGroupNames[static_cast<std::size_t>(group)];
}

OperatorGroup operatorGroup(std::int64_t mcc, std::int64_t mnc, std::string_view radio) {
    if (mcc != kChinaMcc) {
        return OperatorGroup::Other;
    }
    // For CDMA the mnc argument carries a SID, so it is compared with the SID range before
    // operatorOf could take it for a network code.
    if (radio == "CDMA") {
        return mnc >= kFirstTelecomSid && mnc <= kLastTelecomSid ? OperatorGroup::Telecom
                                                                 : OperatorGroup::Other;
    }
    const operators::NetworkOperator network = operators::operatorOf(mcc, mnc);
    if (network.windowChoice == "移动") {
        return OperatorGroup::Mobile;
    }
    if (network.windowChoice == "联通") {
        return OperatorGroup::Unicom;
    }
    if (network.windowChoice == "电信") {
        return OperatorGroup::Telecom;
    }
    // This group is told by the operator's name, unlike the three above, which go by windowChoice.
    return network.name == "中国广电" ? OperatorGroup::Broadnet : OperatorGroup::Other;
}

bool CellFilter::keepsAll() const {
    // An updatedSince of 0 stands for no time limit.
    const auto all = [](const auto& flags) { return std::ranges::all_of(flags, std::identity{}); };
    return all(operators) && all(radios) && source == SourceChoice::Any && updatedSince == 0;
}

bool CellFilter::keeps(std::int64_t mcc, std::int64_t mnc, std::string_view radio, bool learnt,
                       std::int64_t updated) const {
    // A cell updated exactly at updatedSince is kept.
    if ((source == SourceChoice::Dump && learnt) || (source == SourceChoice::Learnt && !learnt) ||
        updated < updatedSince) {
        return false;
    }
    // A radio outside kRadios has no flag, so this step lets it through and the operator decides.
    const auto radioAt = std::ranges::find(kRadios, radio);
    if (radioAt != kRadios.end() && !radios[static_cast<std::size_t>(radioAt - kRadios.begin())]) {
        return false;
    }
    return operators[static_cast<std::size_t>(operatorGroup(mcc, mnc, radio))];
}

std::variant<CellFilter, std::string> readCellFilter(
    const std::map<std::string, std::string, std::less<>>& parameters) {
    // Parameters that are absent leave the filter's defaults in place.
    CellFilter filter;
    if (const auto found = parameters.find("operator"); found != parameters.end()) {
        auto picked = chosen(found->second, kGroupNames, "operator");
        if (auto* reason = std::get_if<std::string>(&picked)) {
            return std::move(*reason);
        }
        filter.operators = std::get<0>(picked);
    }
    if (const auto found = parameters.find("radio"); found != parameters.end()) {
        auto picked = chosen(found->second, kRadios, "radio");
        if (auto* reason = std::get_if<std::string>(&picked)) {
            return std::move(*reason);
        }
        filter.radios = std::get<0>(picked);
    }
    // Takes a single word, not a list as operator and radio do.
    if (const auto found = parameters.find("source"); found != parameters.end()) {
        if (found->second == "dump") {
            filter.source = SourceChoice::Dump;
        } else if (found->second == "learnt") {
            filter.source = SourceChoice::Learnt;
        } else {
            return "source “" + found->second + "” is neither dump nor learnt";
        }
    }
    if (const auto found = parameters.find("since"); found != parameters.end()) {
        const std::string& text = found->second;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), filter.updatedSince);
        // The number must fill the whole text, so "12ab" and an empty value are refused.
        // from_chars accepts a minus sign, hence the separate test for negative times.
        if (error != std::errc() || end != text.data() + text.size() || filter.updatedSince < 0) {
            return "since “" + text + "” is not a time in Unix seconds";
        }
    }
    return filter;
}

}  // namespace cellspot::celltiles
