#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basemap/tile_package.h"
#include "service/database_watch.h"

// The map regions fetched for use offline: the PMTiles archives (*.pmtiles) of one folder,
// each served at /regions/ID/{z}/{x}/{y}. The folder is read again when its modification
// time changes, so a region fetched (written beside and renamed in) while the service runs
// is served at once; archives that did not change stay open.
namespace cellspot::service {

inline constexpr std::string_view kRegionsPrefix = "/regions/";

struct Region {
    std::string id;    // from the file name: lower-case ASCII letters, digits and '-'
    std::string path;  // the archive
    basemap::PackageDescription description;  // name falls back to the file name
    std::shared_ptr<const basemap::TilePackage> package;
};

// "/regions/hangzhou/12/3428/1673" as the region's id and the tile address; nullopt unless
// the id is made of what ids are made of and the address lies within its zoom's grid.
[[nodiscard]] std::optional<std::pair<std::string, basemap::TileAddress>> parseRegionTilePath(
    std::string_view path);

// The id of a region file: "Hangzhou 2024.pmtiles" is "hangzhou-2024"; a name with no
// ASCII letter or digit ("杭州市.pmtiles") gets "region-" and a hash of the name.
[[nodiscard]] std::string regionId(std::string_view fileName);

class RegionTiles {
  public:
    // An empty folder name: no regions. A folder that does not exist (yet) has none.
    explicit RegionTiles(std::string folder);

    // The regions now in the folder, by id.
    [[nodiscard]] std::vector<Region> regions();
    // The region's tile in the coding asked for (see basemap::tileIn); nullopt when there
    // is no such region or tile. Throws std::runtime_error naming the archive when it is
    // damaged on the way to the tile.
    [[nodiscard]] std::optional<basemap::Tile> tile(
        std::string_view id, const basemap::TileAddress& address,
        basemap::TileCoding coding = basemap::TileCoding::Plain);
    // Changes whenever the list of regions may have changed; costs an atomic read (the
    // folder is looked at, never read, at most every 200 ms).
    [[nodiscard]] std::uint64_t generation();
    // Why archives of the folder could not be opened at the last look (each names its file).
    [[nodiscard]] std::vector<std::string> problems();

    // More archives than this in the folder are left out (each holds a descriptor open).
    static constexpr std::size_t kMaxRegions = 256;

  private:
    struct FolderStamp {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const FolderStamp&) const = default;
    };
    struct Snapshot {
        std::vector<Region> regions;
        std::vector<std::string> problems;
        // The stamp of each archive opened, to reuse it when it did not change.
        std::vector<std::pair<std::string, std::string>> fileStamps;  // path, stamp
    };
    [[nodiscard]] std::shared_ptr<const Snapshot> current();
    [[nodiscard]] std::shared_ptr<const Snapshot> scan(const Snapshot& before) const;
    [[nodiscard]] FolderStamp folderStamp() const;

    std::string folder_;
    std::mutex mutex_;  // guards what follows; never held while the folder is read
    FolderStamp seen_;
    bool scanning_ = false;
    std::shared_ptr<const Snapshot> snapshot_;
    DatabaseWatch folderWatch_;  // for generation(): the folder's stamp, looked at seldom
};

}  // namespace cellspot::service
