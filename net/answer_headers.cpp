#include "answer_headers.h"

#include <charconv>

#include "core/ascii.h"

namespace cellspot::net {
namespace {

std::optional<std::uint64_t> parseNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view value) {
    if (!value.starts_with("bytes ")) {
        return std::nullopt;
    }
    value.remove_prefix(6);
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const auto first = parseNumber(value.substr(0, dash));
    const auto last = parseNumber(value.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) {
        return std::nullopt;
    }
    ContentRange range{*first, *last, std::nullopt};
    if (value.substr(slash + 1) != "*") {
        range.total = parseNumber(value.substr(slash + 1));
    }
    return range;
}

bool readHeaderLine(std::string_view line, AnswerHeaders& headers) {
    if (line.starts_with("HTTP/")) {
        headers = AnswerHeaders{};
        return true;
    }
    if (auto contentType = headerValue(line, "content-type")) {
        headers.contentType = std::move(*contentType);
    } else if (const auto contentRange = headerValue(line, "content-range")) {
        headers.contentRange = parseContentRange(*contentRange);
    } else if (const auto contentLength = headerValue(line, "content-length")) {
        headers.contentLength = parseNumber(*contentLength);
    } else if (auto retryAfter = headerValue(line, "retry-after")) {
        headers.retryAfter = std::move(*retryAfter);
    } else if (auto etag = headerValue(line, "etag")) {
        headers.etag = std::move(*etag);
    } else if (auto modified = headerValue(line, "last-modified")) {
        headers.lastModified = std::move(*modified);
    }
    return false;
}

std::optional<std::string> headerValue(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        !startsWithAsciiNoCase(line, name)) {
        return std::nullopt;
    }
    const std::string_view value = line.substr(name.size() + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string()
                                           : std::string(value.substr(first, last - first + 1));
}

}  // namespace cellspot::net
