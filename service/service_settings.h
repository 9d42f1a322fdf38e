#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Settings of the map service: where it listens and where map tiles come from.
namespace cellspot::service {

inline constexpr const char* kTilesVariable = "CELLSPOT_TILES";
inline constexpr std::string_view kDefaultTiles = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr std::string_view kGcjPrefix = "gcj02:";
inline constexpr std::string_view kMbtilesPrefix = "mbtiles:";
inline constexpr std::string_view kPmtilesPrefix = "pmtiles:";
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

// A tile package or fetched region the page may show: where its tiles are (on this service),
// what they are ("png", "jpg", "webp" or "mvt") and where and at which zooms it has them.
struct OfflineLayer {
    std::string name;   // "杭州市"
    std::string label;  // "离线地图（杭州市）"
    std::string url;    // "/regions/hangzhou/{z}/{x}/{y}"
    std::string format;
    std::optional<std::array<double, 4>> bounds;  // west, south, east, north
    int minZoom = 0;
    int maxZoom = 18;
    std::string attribution;
};

// The map's tile layer, offered beside the offline basemap. "gcj02:URL" marks a source
// drawn in GCJ-02 (as Chinese map providers are), whose markers then take GCJ-02
// positions; "mbtiles:PATH" (raster or vector MBTiles) and "pmtiles:PATH" (a PMTiles v3
// archive) are a local tile package that the service serves itself (what the file holds
// decides how it is read, whichever prefix names it); an empty setting means no tile layer.
struct TileSource {
    std::string url;
    bool gcj02 = false;
    std::string attribution;
    std::string packagePath;  // for "mbtiles:PATH" and "pmtiles:PATH"
    bool shownFirst = false;  // the page opens on this layer instead of the offline basemap
    // The packages and regions the service serves itself, filled in for each page.
    std::vector<OfflineLayer> offlineLayers{};

    [[nodiscard]] bool online() const { return !url.empty() && packagePath.empty(); }
};

// A tile package is shown first (nothing leaves the machine); an online source only when
// `onlineFirst` (CELLSPOT_ONLINE_MAP=1) says so.
[[nodiscard]] TileSource parseTileSource(std::string_view setting, bool onlineFirst = false);
[[nodiscard]] TileSource tileSourceFromEnvironment();

}  // namespace cellspot::service
