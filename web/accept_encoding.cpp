#include "accept_encoding.h"

#include <optional>

#include "core/ascii.h"

namespace cellspot::web {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// A weight as RFC 9110 writes it: "0" to "1" with at most three decimals; whether it is
// above zero, or nullopt when it is no such weight.
std::optional<bool> weightAboveZero(std::string_view weight) {
    if (weight.empty() || weight.size() > 5 || (weight[0] != '0' && weight[0] != '1')) {
        return std::nullopt;
    }
    if (weight.size() > 1 && weight[1] != '.') {
        return std::nullopt;
    }
    bool nonZero = weight[0] == '1';
    for (const char digit : weight.substr(weight.size() > 1 ? 2 : 1)) {
        if (digit < '0' || digit > '9' || (weight[0] == '1' && digit != '0')) {
            return std::nullopt;
        }
        nonZero = nonZero || digit != '0';
    }
    return nonZero;
}

// One list member "coding;q=W": its coding and whether its weight is above zero (no weight
// is 1); nullopt for a member that cannot be read.
std::optional<std::pair<std::string_view, bool>> member(std::string_view text) {
    const auto semicolon = text.find(';');
    const std::string_view coding = trimmed(text.substr(0, semicolon));
    if (semicolon == std::string_view::npos) {
        return std::pair{coding, true};
    }
    const std::string_view parameter = trimmed(text.substr(semicolon + 1));
    if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q')) {
        return std::nullopt;
    }
    const std::string_view afterName = trimmed(parameter.substr(1));
    if (afterName.empty() || afterName[0] != '=') {
        return std::nullopt;
    }
    const auto above = weightAboveZero(trimmed(afterName.substr(1)));
    if (!above) {
        return std::nullopt;
    }
    return std::pair{coding, *above};
}

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
    std::optional<bool> named;     // gzip's own weight, when named
    std::optional<bool> anyOther;  // the weight of "*", when named
    while (!acceptEncoding.empty()) {
        const auto comma = acceptEncoding.find(',');
        const auto read = member(acceptEncoding.substr(0, comma));
        acceptEncoding =
            comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        if (!read) {
            return false;
        }
        const auto [coding, above] = *read;
        if (equalsAsciiNoCase(coding, "gzip") || equalsAsciiNoCase(coding, "x-gzip")) {
            named = named.value_or(false) || above;
        } else if (coding == "*") {
            anyOther = above;
        }
    }
    return named.value_or(anyOther.value_or(false));
}

}  // namespace cellspot::web
