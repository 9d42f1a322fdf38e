#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pmtiles/archive_reader.h"

// A local tile package the service serves tile by tile: raster or vector MBTiles (an SQLite
// file), or a PMTiles v3 archive. Tiles a package keeps gzipped go out as they are to a client
// that accepts gzip, and uncompressed to any other, so every client can read them.
namespace cellspot::basemap {

struct Tile {
    std::string contentType;
    std::string bytes;
    bool gzipped = false;  // bytes are one gzip stream of the tile, to send Content-Encoding: gzip
};

// The encodings a client takes a tile in.
enum class TileCoding {
    Plain,         // uncompressed bytes only
    GzipAccepted,  // gzip-stored tiles as they are stored
};

struct TileAddress {
    int zoom = 0;
    long long x = 0;
    long long y = 0;  // counted from the north, as web maps ask for tiles
};

// "/tiles/12/3428/1673" (an extension such as ".png" may follow) as a tile address;
// nullopt unless zoom is 0 to 30 and x and y lie within that zoom's grid.
[[nodiscard]] std::optional<TileAddress> parseTilePath(std::string_view path);
// The same for the "12/3428/1673" part alone.
[[nodiscard]] std::optional<TileAddress> parseTileCoordinates(std::string_view zxy);

// A package is outside input: its tiles table may be a view that computes anything, its
// directories may lie. A tile may take at most this much memory and time to read.
inline constexpr int kMaxTileBytes = static_cast<int>(pmtiles::kMaxTileBytes);
inline constexpr std::chrono::milliseconds kMaxTileTime{250};

inline constexpr const char* kVectorTileType = "application/vnd.mapbox-vector-tile";

// What of a package's metadata reaches every map page: its name and attribution, each cut
// to this many bytes (whole UTF-8 characters, then "…"), whatever the package holds.
inline constexpr std::size_t kMaxShownNameBytes = 200;
inline constexpr std::size_t kMaxShownAttributionBytes = 2048;

// The text cut to at most `limit` bytes of whole UTF-8 characters, "…" marking the cut.
[[nodiscard]] std::string shownText(std::string_view text, std::size_t limit);

// What a page needs to show a package as a layer.
struct PackageDescription {
    std::string name;         // from its metadata, cut to kMaxShownNameBytes; may be empty
    std::string attribution;  // from its metadata, cut to kMaxShownAttributionBytes
    std::string format;       // "png", "jpg", "webp" or "mvt"
    std::optional<std::array<double, 4>> bounds;  // west, south, east, north in degrees
    int minZoom = 0;
    int maxZoom = 18;
};

class TilePackage {
  public:
    TilePackage() = default;
    TilePackage(const TilePackage&) = delete;
    TilePackage& operator=(const TilePackage&) = delete;
    TilePackage(TilePackage&&) = delete;
    TilePackage& operator=(TilePackage&&) = delete;
    virtual ~TilePackage() = default;

    // The tile, uncompressed, or nullopt where the package has none; throws
    // std::runtime_error naming the package when the tile is larger than kMaxTileBytes
    // (before or after decompression), takes longer than kMaxTileTime, or the package is
    // damaged on the way to it. Safe to call from many threads at once; no call waits for
    // another's read.
    [[nodiscard]] virtual std::optional<Tile> tile(const TileAddress& address) const = 0;
    // The tile as the package stores it: a tile kept gzipped comes with its stored bytes and
    // `gzipped` set, and is neither unpacked nor checked beyond its first bytes (the client
    // unpacks it). Throws as tile() does otherwise. Unless a package says, the same as tile().
    [[nodiscard]] virtual std::optional<Tile> storedTile(const TileAddress& address) const {
        return tile(address);
    }
    [[nodiscard]] virtual const PackageDescription& description() const = 0;

    [[nodiscard]] const std::string& name() const { return description().name; }
    [[nodiscard]] int maxZoom() const { return description().maxZoom; }
};

// The tile in a coding the client takes: storedTile() for GzipAccepted, tile() for Plain.
[[nodiscard]] std::optional<Tile> tileIn(const TilePackage& package, const TileAddress& address,
                                         TileCoding coding);

// Opens the package at the path as what its first bytes say it is (PMTiles or SQLite).
// Only a regular file is opened, never waiting on it: a FIFO, a folder or a device is
// refused. Throws std::runtime_error naming the path and what is wrong.
[[nodiscard]] std::shared_ptr<const TilePackage> openTilePackage(const std::string& path);

// Bytes that arrived gzip-compressed, as a client is sent them: decompressed within
// kMaxTileBytes; throws std::runtime_error naming `from` when they cannot be.
[[nodiscard]] std::string plainTileBytes(std::string bytes, const std::string& from);

}  // namespace cellspot::basemap
