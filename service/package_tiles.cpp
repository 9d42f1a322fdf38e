/*
 * Serves tiles from one package file and swaps in a newly opened package when the watch reports
 * other content. tile(), description() and package() all go through current(), which compares the
 * watch's value with seen_ and lets one request at a time reopen the file. The mutex covers only
 * the shared state, so the opener runs between two short locked sections.
 */
#include "package_tiles.h"

#include <stdexcept>

namespace cellspot::service {

PackageTiles::PackageTiles(std::string path, Opener opener)
    : path_(std::move(path)), opener_(std::move(opener)), watch_(path_) {
    if (path_.empty()) {
        return;
    }
    // Read before the open: a file replaced meanwhile then differs from seen_ and is opened again.
    seen_ = watch_.lookNow().content;
    try {
        package_ = opener_(path_);
    } catch (const std::exception& error) {
        problem_ = error.what();
        startProblem_ = problem_;
    }
}

std::optional<std::string> PackageTiles::currentProblem() const {
    const std::lock_guard lock(mutex_);
    return problem_;
}

std::shared_ptr<const basemap::TilePackage> PackageTiles::current() {
    const std::uint64_t content = watch_.content();
    {
        const std::lock_guard lock(mutex_);
        if (content == seen_ || opening_) {
            if (!package_) {
                throw std::runtime_error(problem_.value_or("the tile package cannot be read"));
            }
            return package_;
        }
        opening_ = true;
    }
    std::shared_ptr<const basemap::TilePackage> fresh;
    std::optional<std::string> reason;
    try {
        fresh = opener_(path_);
    } catch (const std::exception& error) {
        reason = error.what();
    }
    const std::lock_guard lock(mutex_);
    opening_ = false;
    // Set after a failed open too, so a bad file is not tried again at each request but only after
    // its next change.
    seen_ = content;
    if (fresh) {
        package_ = std::move(fresh);
        problem_.reset();
    } else {
        problem_ = std::move(reason);
    }
    if (!package_) {
        throw std::runtime_error(problem_.value_or("the tile package cannot be read"));
    }
    return package_;
}

std::optional<basemap::Tile> PackageTiles::tile(const basemap::TileAddress& address,
                                                basemap::TileCoding coding) {
    if (path_.empty()) {
        return std::nullopt;
    }
    // The pointer current() returns lives until tileIn is done, so a swap by another request
    // cannot close the package mid-read.
    return basemap::tileIn(*current(), address, coding);
}

std::optional<basemap::PackageDescription> PackageTiles::description() {
    if (path_.empty()) {
        return std::nullopt;
    }
    try {
        return current()->description();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<const basemap::TilePackage> PackageTiles::package() {
    if (path_.empty()) {
        return nullptr;
    }
    try {
        return current();
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace cellspot::service
