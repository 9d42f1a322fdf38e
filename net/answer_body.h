#pragma once

#include <string>
#include <string_view>

#include "net/secret_text.h"

// What a download service sent instead of a file, told to a person.
namespace cellspot::net {

// Bytes of such an answer kept for telling what it is.
inline constexpr std::size_t kAnswerBodyKept = 4096;

// Whether the bytes start a gzip stream (RFC 1952: 1F 8B, deflate).
[[nodiscard]] bool startsGzip(std::string_view bytes);

// One sentence about the start of a body that is not the file: a JSON message (its
// "message", "error" or "status" text quoted), a web page (such as a login page), or a
// short text quoted. Quoted text is cut to 200 bytes, made valid UTF-8 with control
// characters escaped, and has every secret hidden.
[[nodiscard]] std::string describeAnswerBody(std::string_view body, std::string_view contentType,
                                             const Secrets& secrets);
// The same with one secret (none when empty).
[[nodiscard]] std::string describeAnswerBody(std::string_view body, std::string_view contentType,
                                             std::string_view secret);

// The text with every whole occurrence of secret, as given or escaped for a URL, written
// as "…" (whole as Secrets::hiddenIn tells).
[[nodiscard]] std::string withoutSecret(std::string text, std::string_view secret);

}  // namespace cellspot::net
