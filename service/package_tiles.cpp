#include "package_tiles.h"

#include <stdexcept>

namespace cellspot::service {

PackageTiles::PackageTiles(std::string path) : path_(std::move(path)), watch_(path_) {
    if (path_.empty()) {
        return;
    }
    identity_ = watch_.lookNow().identity;
    try {
        package_ = std::make_shared<const basemap::TilePackage>(path_);
    } catch (const std::exception& error) {
        problem_ = error.what();
    }
}

std::shared_ptr<const basemap::TilePackage> PackageTiles::current() {
    const std::uint64_t identity = watch_.identity();
    const std::lock_guard lock(mutex_);
    if (identity != identity_) {
        identity_ = identity;
        package_.reset();
        package_ = std::make_shared<const basemap::TilePackage>(path_);
    }
    if (!package_) {
        throw std::runtime_error(problem_.value_or("the tile package cannot be read"));
    }
    return package_;
}

std::optional<basemap::Tile> PackageTiles::tile(const basemap::TileAddress& address) {
    if (path_.empty()) {
        return std::nullopt;
    }
    return current()->tile(address);
}

}  // namespace cellspot::service
