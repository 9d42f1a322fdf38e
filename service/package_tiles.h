#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "basemap/tile_package.h"
#include "service/database_watch.h"

// The tile package the settings name, opened again when another file takes its path (a
// package replaced while the service runs is served from then on).
namespace cellspot::service {

class PackageTiles {
  public:
    // An empty path: no package. Why the package cannot be read is kept for problem().
    explicit PackageTiles(std::string path);

    // The tile, or nullopt where there is none; throws std::runtime_error when the package
    // cannot be read or gives a tile too large or too slow.
    [[nodiscard]] std::optional<basemap::Tile> tile(const basemap::TileAddress& address);
    // Why the package could not be opened at start; nullopt when it could (or none is set).
    [[nodiscard]] const std::optional<std::string>& problem() const { return problem_; }

  private:
    std::shared_ptr<const basemap::TilePackage> current();

    std::string path_;
    DatabaseWatch watch_;
    std::mutex mutex_;
    std::uint64_t identity_ = 0;
    std::shared_ptr<const basemap::TilePackage> package_;
    std::optional<std::string> problem_;
};

}  // namespace cellspot::service
