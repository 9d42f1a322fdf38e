/*
 * Turns the raw query of a URL into a map of decoded names and values. The text is cut at "&" and
 * "=" first and each piece is decoded afterwards, so an escaped separator such as "%26" stays part
 * of its name or value.
 */
#include "query_string.h"

#include <optional>

namespace cellspot::web {
namespace {

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

}  // namespace

std::string decodeQueryComponent(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            decoded += ' ';
            continue;
        }
        // Both digits must lie within the text, so a "%4" at its end is copied as it stands. "%2F"
        // gives 2 * 16 + 15 = 47, a slash.
        if (c == '%' && i + 2 < text.size()) {
            const auto high = hexDigit(text[i + 1]);
            const auto low = hexDigit(text[i + 2]);
            if (high && low) {
                decoded += static_cast<char>(*high * 16 + *low);
                i += 2;
                continue;
            }
        }
        decoded += c;
    }
    return decoded;
}

std::map<std::string, std::string, std::less<>> parseQuery(std::string_view query) {
    std::map<std::string, std::string, std::less<>> parameters;
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.empty()) {
            continue;
        }
        // The first "=" separates: "a=b=c" gives "a" the value "b=c", and a name without "=" gets
        // an empty value.
        const std::size_t equals = pair.find('=');
        const std::string name = decodeQueryComponent(pair.substr(0, equals));
        const std::string value = equals == std::string_view::npos
                                      ? std::string()
                                      : decodeQueryComponent(pair.substr(equals + 1));
        parameters.emplace(name, value);  // the first of repeated names stays
    }
    return parameters;
}

}  // namespace cellspot::web
