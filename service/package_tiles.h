#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "basemap/tile_package.h"
#include "service/database_watch.h"

// The tile package the settings name, opened again when the file at its path changes
// (another file put in its place, or the file written). The new package is opened outside
// any lock while the old one goes on serving; when it cannot be opened, the old one stays
// (the reason is kept for currentProblem()) and the next change is tried again.
namespace cellspot::service {

class PackageTiles {
  public:
    // Opens a package; throws std::runtime_error with the reason it cannot.
    using Opener = std::function<std::shared_ptr<const basemap::TilePackage>(const std::string&)>;

    // An empty path: no package. Why the package cannot be read is kept for problem().
    explicit PackageTiles(std::string path, Opener opener = basemap::openTilePackage);

    // The tile in the coding asked for (see basemap::tileIn), or nullopt where there is
    // none; throws std::runtime_error when no package can be read (with the latest reason)
    // or it gives a tile too large or too slow. Never waits for another request's read or
    // for a package being opened.
    [[nodiscard]] std::optional<basemap::Tile> tile(
        const basemap::TileAddress& address,
        basemap::TileCoding coding = basemap::TileCoding::Plain);
    // Changes whenever the file at the path may have changed (see DatabaseWatch::content):
    // tiles kept from before may be stale.
    [[nodiscard]] std::uint64_t generation() { return path_.empty() ? 0 : watch_.content(); }
    // What the package served now says of itself; nullopt without one.
    [[nodiscard]] std::optional<basemap::PackageDescription> description();
    // The package served now, for readers of its content; null without one.
    [[nodiscard]] std::shared_ptr<const basemap::TilePackage> package();
    [[nodiscard]] const std::string& path() const { return path_; }

    // Why the package could not be opened at start; nullopt when it could (or none is set).
    [[nodiscard]] const std::optional<std::string>& problem() const { return startProblem_; }
    // Why the file now at the path could not be opened; nullopt once one could.
    [[nodiscard]] std::optional<std::string> currentProblem() const;

  private:
    // The package to serve from, opening the file again first if it changed.
    [[nodiscard]] std::shared_ptr<const basemap::TilePackage> current();

    std::string path_;
    Opener opener_;
    DatabaseWatch watch_;
    std::optional<std::string> startProblem_;
    mutable std::mutex mutex_;  // guards what follows; never held across an open or a read
    std::uint64_t seen_ = 0;    // DatabaseWatch::content() of the file last opened or tried
    bool opening_ = false;      // a request is opening the file: others keep the old package
    std::shared_ptr<const basemap::TilePackage> package_;
    std::optional<std::string> problem_;
};

}  // namespace cellspot::service
