#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The header lines of an HTTP answer that the downloads act on.
namespace cellspot::net {

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"), RFC 9110 section 14.4.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
};

// nullopt for another unit, a missing part, LAST before FIRST or a number that is not one.
[[nodiscard]] std::optional<ContentRange> parseContentRange(std::string_view value);

// The headers of one answer, as sent (without the spaces around them), or parsed where
// noted; empty or nullopt when the answer had none.
struct AnswerHeaders {
    std::string contentType;
    std::optional<ContentRange> contentRange;    // nullopt also when unreadable
    std::optional<std::uint64_t> contentLength;  // nullopt also when unreadable
    std::string retryAfter;
    std::string etag;
    std::string lastModified;
};

// Takes one header line ("Name: value\r\n") into headers. A status line ("HTTP/...") starts
// a new answer, after a redirect or an interim one: it clears the headers and returns true.
bool readHeaderLine(std::string_view line, AnswerHeaders& headers);

// The value of a header line when its name is `name` (any ASCII case), without the spaces
// around it; nullopt for another header or a status line.
[[nodiscard]] std::optional<std::string> headerValue(std::string_view line, std::string_view name);

}  // namespace cellspot::net
