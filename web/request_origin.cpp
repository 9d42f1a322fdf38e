/*
 * Compares request headers as text, with ASCII letters matched in either case whatever the locale.
 */
#include "request_origin.h"

#include <algorithm>

namespace cellspot::web {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The sizes come first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&lower](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool sameOrigin(std::string_view originHeader, std::string_view hostHeader) {
    constexpr std::string_view kScheme = "http://";
    if (hostHeader.empty() || !originHeader.starts_with(kScheme)) {
        return false;
    }
    // The whole rest must match, so a slash or path after the port gives false.
    return equalIgnoringCase(originHeader.substr(kScheme.size()), hostHeader);
}

bool isJsonMediaType(std::string_view contentType) {
    // Without a ";" the whole text is taken; trimming drops the blank left by "application/json ;
    // charset=utf-8".
    const std::string_view mediaType = trimmed(contentType.substr(0, contentType.find(';')));
    return equalIgnoringCase(mediaType, "application/json");
}

}  // namespace cellspot::web
