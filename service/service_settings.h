#pragma once

#include <optional>
#include <string>
#include <string_view>

// Settings of the map service: where it listens and where map tiles come from.
namespace cellspot::service {

inline constexpr const char* kTilesVariable = "CELLSPOT_TILES";
inline constexpr std::string_view kDefaultTiles = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr std::string_view kGcjPrefix = "gcj02:";
inline constexpr std::string_view kMbtilesPrefix = "mbtiles:";
inline constexpr const char* kOnlineMapVariable = "CELLSPOT_ONLINE_MAP";
// Where the service serves the tiles of a tile package.
inline constexpr std::string_view kPackageTilesUrl = "/tiles/{z}/{x}/{y}";
inline constexpr int kDefaultPort = 8437;

struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = kDefaultPort;
};

// "host:port", "[v6]:port" or ":port" (loopback); nullopt with no valid host and port.
[[nodiscard]] std::optional<ListenAddress> parseListenAddress(std::string_view text);

// The map's tile layer, offered beside the offline basemap. "gcj02:URL" marks a source
// drawn in GCJ-02 (as Chinese map providers are), whose markers then take GCJ-02
// positions; "mbtiles:PATH" is a local tile package that the service serves itself; an
// empty setting means no tile layer.
struct TileSource {
    std::string url;
    bool gcj02 = false;
    std::string attribution;
    std::string packagePath;  // for "mbtiles:PATH"
    bool shownFirst = false;  // the page opens on this layer instead of the offline basemap

    [[nodiscard]] bool online() const { return !url.empty() && packagePath.empty(); }
};

// A tile package is shown first (nothing leaves the machine); an online source only when
// `onlineFirst` (CELLSPOT_ONLINE_MAP=1) says so.
[[nodiscard]] TileSource parseTileSource(std::string_view setting, bool onlineFirst = false);
[[nodiscard]] TileSource tileSourceFromEnvironment();

}  // namespace cellspot::service
