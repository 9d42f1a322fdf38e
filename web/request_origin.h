#pragma once

#include <string_view>

// What a request says about where it comes from and what it carries, as the checks against
// other sites' pages need it.
namespace cellspot::web {

// Whether an Origin header ("http://127.0.0.1:8437") names the site of the Host header
// ("127.0.0.1:8437"): scheme http, the same host (letters in any case) and port. False for
// "null", for any other scheme, and when either header is empty.
[[nodiscard]] bool sameOrigin(std::string_view originHeader, std::string_view hostHeader);

// Whether a Content-Type header is application/json, parameters ("; charset=utf-8") and
// the case of letters aside.
[[nodiscard]] bool isJsonMediaType(std::string_view contentType);

}  // namespace cellspot::web
