/*
 * Reads the service's settings from text: the address to listen on and the source of map tiles.
 * parseListenAddress() refuses a malformed address with nullopt, while parseTileSource() takes any
 * text, cutting off kGcjPrefix first and then reading the rest as a package path or a URL.
 * tileSourceFromEnvironment() feeds it from two environment variables, with kDefaultTiles when the
 * first is unset.
 */
#include "service_settings.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace cellspot::service {

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    // The last colon parts host and port, so "[::1]:8080" gives "[::1]" and 8080; the brackets
    // come off below.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    int port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The end check refuses "80x", where from_chars stops after 80; an empty port is an error of
    // its own.
    if (error != std::errc() || end != portText.data() + portText.size() || port < 0 ||
        port > 65535) {
        return std::nullopt;
    }
    if (host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
    }
    ListenAddress address;
    address.port = port;
    // With ":8080" the host keeps the default of ListenAddress, which then goes through the same
    // character check.
    if (!host.empty()) {
        address.host = std::string(host);
    }
    for (const char c : address.host) {
        const bool allowed =
            std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':';
        if (!allowed) {
            return std::nullopt;
        }
    }
    return address;
}

TileSource parseTileSource(std::string_view setting, bool onlineFirst) {
    TileSource source;
    if (setting.starts_with(kGcjPrefix)) {
        source.gcj02 = true;
        setting.remove_prefix(kGcjPrefix.size());
    }
    if (setting.starts_with(kMbtilesPrefix) || setting.starts_with(kPmtilesPrefix)) {
        // Lets one length serve for cutting off either prefix.
        static_assert(kMbtilesPrefix.size() == kPmtilesPrefix.size());
        source.packagePath = std::string(setting.substr(kMbtilesPrefix.size()));
        source.url = std::string(kPackageTilesUrl);
        source.shownFirst = true;
        return source;
    }
    source.url = std::string(setting);
    source.attribution = setting.find("openstreetmap.org") != std::string_view::npos
                             ? "&copy; OpenStreetMap contributors"
                             : "";
    // A package is shown first regardless of onlineFirst; a URL only when asked for and not empty.
    source.shownFirst = onlineFirst && !source.url.empty();
    return source;
}

TileSource tileSourceFromEnvironment() {
    const char* value = std::getenv(kTilesVariable);
    const char* onlineFirst = std::getenv(kOnlineMapVariable);
    return parseTileSource(value != nullptr ? std::string_view(value) : kDefaultTiles,
                           onlineFirst != nullptr && std::string_view(onlineFirst) == "1");
}

}  // namespace cellspot::service
