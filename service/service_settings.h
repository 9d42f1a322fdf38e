#pragma once

#include <optional>
#include <string>
#include <string_view>

// Settings of the map service: where it listens and where map tiles come from.
namespace cellspot::service {

inline constexpr const char* kTilesVariable = "CELLSPOT_TILES";
inline constexpr std::string_view kDefaultTiles = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr std::string_view kGcjPrefix = "gcj02:";
inline constexpr int kDefaultPort = 8437;

struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = kDefaultPort;
};

// "host:port", "[v6]:port" or ":port" (loopback); nullopt with no valid host and port.
[[nodiscard]] std::optional<ListenAddress> parseListenAddress(std::string_view text);

// The map's tile source. "gcj02:URL" marks a source drawn in GCJ-02 (as Chinese map
// providers are), whose markers then take GCJ-02 positions; an empty setting means
// no tiles at all.
struct TileSource {
    std::string url;
    bool gcj02 = false;
    std::string attribution;
};

[[nodiscard]] TileSource parseTileSource(std::string_view setting);
[[nodiscard]] TileSource tileSourceFromEnvironment();

}  // namespace cellspot::service
