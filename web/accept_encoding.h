#pragma once

#include <string_view>

// What a client's Accept-Encoding header (RFC 9110, section 12.5.3) allows us to send.
namespace cellspot::web {

// Whether a response may go out gzip-encoded to a client that sent this Accept-Encoding
// value (several headers joined with ", "). True when "gzip" (or its old alias "x-gzip")
// is named with a weight above 0, or "*" is and gzip is not refused by name. An empty or
// absent header, "gzip;q=0", "identity" and anything unreadable are false: when in doubt
// the client gets the plain bytes, which every client reads.
[[nodiscard]] bool acceptsGzip(std::string_view acceptEncoding);

}  // namespace cellspot::web
