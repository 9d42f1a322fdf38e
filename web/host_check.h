#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cellspot::web {

// Whether a request's Host header names a service listening on host:port. A service on
// loopback answers only to loopback names ("127.0.0.1", "localhost", "[::1]") and to the
// extra names given, so a web page whose name was rebound to 127.0.0.1 cannot read it;
// a service on any other address answers to any name. A missing Host (HTTP/1.0) passes.
[[nodiscard]] bool hostAllowed(std::string_view hostHeader, std::string_view listenHost, int port,
                               const std::vector<std::string>& extraNames = {});

[[nodiscard]] bool isLoopback(std::string_view listenHost);

}  // namespace cellspot::web
