#include "operator_alias.h"

#include <array>
#include <cctype>
#include <utility>

namespace cellspot::operators {
namespace {

// Each choice with the names it goes by; the English ones compared in lower case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kAliases = {{
    {"移动", "移动"},
    {"中国移动", "移动"},
    {"china mobile", "移动"},
    {"mobile", "移动"},
    {"cmcc", "移动"},
    {"chinamobile", "移动"},
    {"联通", "联通"},
    {"中国联通", "联通"},
    {"china unicom", "联通"},
    {"unicom", "联通"},
    {"cucc", "联通"},
    {"chinaunicom", "联通"},
    {"电信", "电信"},
    {"中国电信", "电信"},
    {"china telecom", "电信"},
    {"telecom", "电信"},
    {"ctcc", "电信"},
    {"chinatelecom", "电信"},
}};

std::string trimmedLowerCase(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::string lower;
    for (const char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

}  // namespace

std::optional<std::string> operatorChoice(std::string_view text) {
    const std::string key = trimmedLowerCase(text);
    for (const auto& [alias, choice] : kAliases) {
        if (key == alias) {
            return std::string(choice);
        }
    }
    return std::nullopt;
}

std::string_view knownOperatorNames() {
    return "移动, 联通 or 电信 (also 中国移动, China Mobile, CMCC, 中国联通, China Unicom, CUCC, "
           "中国电信, China Telecom, CTCC)";
}

}  // namespace cellspot::operators
