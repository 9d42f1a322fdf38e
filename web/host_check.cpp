/*
 * Decides whether a Host header may reach a service bound to loopback. The header is split into
 * name and port; the port must match first, then the name, compared without regard to ASCII case,
 * must be a loopback name, the listening host itself or an extra name.
 */
#include "host_check.h"

#include <algorithm>
#include <array>

#include "core/ascii.h"

namespace cellspot::web {
namespace {

// Splits "name:port", "[v6]:port", "name" or "[v6]"; the port is empty when absent.
std::pair<std::string_view, std::string_view> splitHost(std::string_view host) {
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return {host, {}};
        }
        const std::string_view rest = host.substr(close + 1);
        // Text after the bracket without a colon is returned as the port, so "[::1]x" fails the
        // port comparison.
        return {host.substr(0, close + 1), rest.starts_with(':') ? rest.substr(1) : rest};
    }
    const std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) {
        return {host, {}};
    }
    return {host.substr(0, colon), host.substr(colon + 1)};
}

}  // namespace

bool isLoopback(std::string_view listenHost) {
    return listenHost == "localhost" || listenHost == "::1" || listenHost == "[::1]" ||
           listenHost.starts_with("127.");
}

bool hostAllowed(std::string_view hostHeader, std::string_view listenHost, int port,
                 const std::vector<std::string>& extraNames) {
    if (hostHeader.empty() || !isLoopback(listenHost)) {
        return true;
    }
    const auto [name, portText] = splitHost(hostHeader);
    // A header without a port means port 80: "localhost" matches only a service on 80, while one
    // on 8080 needs "localhost:8080". Ports are compared as text, so "08080" does not match.
    const bool portMatches = portText.empty() ? port == 80 : portText == std::to_string(port);
    if (!portMatches) {
        return false;
    }
    const std::string lower = asciiLower(name);
    constexpr std::array<std::string_view, 3> kLoopbackNames = {"localhost", "[::1]", "127.0.0.1"};
    if (std::find(kLoopbackNames.begin(), kLoopbackNames.end(), lower) != kLoopbackNames.end() ||
        lower == asciiLower(listenHost)) {
        return true;
    }
    return std::any_of(extraNames.begin(), extraNames.end(),
                       [&lower](const std::string& extra) { return asciiLower(extra) == lower; });
}

}  // namespace cellspot::web
