#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "basemap/tile_package.h"
#include "celldb/sqlite.h"

// A tile package in the MBTiles format (an SQLite file of tiles in rows counted from the
// south, as TMS does), raster or vector (metadata format "pbf", tiles usually gzip).
namespace cellspot::basemap {

class MbtilesPackage final : public TilePackage {
  public:
    // Opens the package read-only with a few connections, so that reads run side by side;
    // throws std::runtime_error naming the path when it is not a regular file, or not an
    // SQLite file with a tiles table.
    explicit MbtilesPackage(const std::string& path);
    MbtilesPackage(const MbtilesPackage&) = delete;
    MbtilesPackage& operator=(const MbtilesPackage&) = delete;
    MbtilesPackage(MbtilesPackage&&) = delete;
    MbtilesPackage& operator=(MbtilesPackage&&) = delete;
    ~MbtilesPackage() override;

    [[nodiscard]] std::optional<Tile> tile(const TileAddress& address) const override;
    // A gzipped vector tile as it is stored; any other tile as tile() gives it.
    [[nodiscard]] std::optional<Tile> storedTile(const TileAddress& address) const override;
    [[nodiscard]] const PackageDescription& description() const override { return description_; }

    // Reads that may run at once; more wait for a connection to come back.
    static constexpr std::size_t kConnections = 4;

  private:
    // One connection with its prepared query and the deadline its progress handler checks.
    struct Reader {
        celldb::Connection connection;
        celldb::Statement select;
        std::chrono::steady_clock::time_point deadline;
    };
    static int pastDeadline(void* reader);
    [[nodiscard]] std::unique_ptr<Reader> openReader() const;
    [[nodiscard]] std::unique_ptr<Reader> borrow() const;
    void giveBack(std::unique_ptr<Reader> reader) const;
    // The tile's bytes as the tiles table holds them.
    [[nodiscard]] std::optional<std::string> rawTile(const TileAddress& address) const;
    [[nodiscard]] Tile plainTile(std::string bytes) const;

    std::string path_;
    PackageDescription description_;
    std::string contentType_;
    mutable std::mutex mutex_;  // held only to take or give back a reader
    mutable std::condition_variable returned_;
    mutable std::vector<std::unique_ptr<Reader>> idle_;
};

}  // namespace cellspot::basemap
