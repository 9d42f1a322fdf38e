#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "celldb/sqlite.h"

// A raster tile package in the MBTiles format (an SQLite file of tiles in rows counted
// from the south, as TMS does), served tile by tile.
namespace cellspot::basemap {

struct Tile {
    std::string contentType;
    std::string bytes;
};

struct TileAddress {
    int zoom = 0;
    long long x = 0;
    long long y = 0;  // counted from the north, as web maps ask for tiles
};

// "/tiles/12/3428/1673" (an extension such as ".png" may follow) as a tile address;
// nullopt unless zoom is 0 to 30 and x and y lie within that zoom's grid.
[[nodiscard]] std::optional<TileAddress> parseTilePath(std::string_view path);

// A package is outside input: its tiles table may be a view that computes anything. A
// tile may take at most this much memory and time to read.
inline constexpr int kMaxTileBytes = 4 << 20;
inline constexpr std::chrono::milliseconds kMaxTileTime{250};

class TilePackage {
  public:
    // Opens the package read-only; throws std::runtime_error naming the path when it is
    // not an SQLite file with a tiles table.
    explicit TilePackage(const std::string& path);
    TilePackage(const TilePackage&) = delete;
    TilePackage& operator=(const TilePackage&) = delete;
    TilePackage(TilePackage&&) = delete;
    TilePackage& operator=(TilePackage&&) = delete;
    ~TilePackage() = default;

    // The tile, or nullopt where the package has none; throws std::runtime_error when the
    // tile is larger than kMaxTileBytes or takes longer than kMaxTileTime to read.
    [[nodiscard]] std::optional<Tile> tile(const TileAddress& address) const;

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] int maxZoom() const { return maxZoom_; }

  private:
    // Called by SQLite as a query runs: non-zero ends it once past the deadline.
    static int pastDeadline(void* package);

    std::string path_;
    mutable std::chrono::steady_clock::time_point deadline_;
    celldb::Connection connection_;
    std::string contentType_;
    std::string name_;
    int maxZoom_ = 18;
    mutable std::mutex mutex_;  // one connection, shared by the server's threads
    mutable celldb::Statement select_;
};

}  // namespace cellspot::basemap
