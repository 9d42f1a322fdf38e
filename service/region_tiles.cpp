/*
 * Serves the PMTiles archives of one folder as map regions, each under an id made from its file
 * name. Requests for regions, tiles and problems go through current(), which hands out an
 * immutable Snapshot and rebuilds it with scan() when the folder's stamp differs from seen_.
 * scan() takes over packages from the previous snapshot where path and file stamp match. One
 * request scans at a time, outside the mutex, while the others get the old snapshot. generation()
 * stands apart: it asks folderWatch_ and starts no scan.
 */
#include "region_tiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "basemap/pmtiles_package.h"

namespace cellspot::service {
namespace {

constexpr std::string_view kExtension = ".pmtiles";
constexpr std::size_t kMaxIdLength = 64;

bool idCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// What tells a changed archive from the one opened before.
std::string fileStamp(const std::string& path) {
    // Device and inode show a file renamed into place, size and time one written where it is; a
    // file that cannot be examined has an empty stamp.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

}  // namespace

std::string regionId(std::string_view fileName) {
    if (fileName.ends_with(kExtension)) {
        fileName.remove_suffix(kExtension.size());
    }
    std::string id;
    // Each run of other characters becomes one '-', with none at the start and a last one removed
    // below: "A__b!" gives "a-b". Bytes outside ASCII count as such characters.
    for (const char c : fileName) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (idCharacter(lower) && lower != '-') {
            id += lower;
        } else if (!id.empty() && id.back() != '-') {
            id += '-';
        }
    }
    while (!id.empty() && id.back() == '-') {
        id.pop_back();
    }
    if (id.size() > kMaxIdLength) {
        id.resize(kMaxIdLength);
    }
    if (id.empty()) {
        // FNV-1a of the name's bytes: the same name keeps its id from run to run.
        std::uint32_t hash = 2166136261U;
        // fileName has lost its extension by now, so the hash covers the rest of the name; eight
        // hexadecimal digits and the closing null fill the nine bytes.
        for (const char c : fileName) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
        }
        std::array<char, 9> hex{};
        std::snprintf(hex.data(), hex.size(), "%08x", hash);
        id = "region-" + std::string(hex.data());
    }
    return id;
}

std::optional<std::pair<std::string, basemap::TileAddress>> parseRegionTilePath(
    std::string_view path) {
    if (!path.starts_with(kRegionsPrefix)) {
        return std::nullopt;
    }
    path.remove_prefix(kRegionsPrefix.size());
    // The prefix is gone, so slash is also the id's length: in "hangzhou/12/3428/1673" it is 8,
    // and "12/3428/1673" goes on to parseTileCoordinates().
    const auto slash = path.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash > kMaxIdLength) {
        return std::nullopt;
    }
    const std::string_view id = path.substr(0, slash);
    if (!std::all_of(id.begin(), id.end(), idCharacter)) {
        return std::nullopt;
    }
    const auto address = basemap::parseTileCoordinates(path.substr(slash + 1));
    if (!address) {
        return std::nullopt;
    }
    return std::pair{std::string(id), *address};
}

// Starts with an empty snapshot, never a null one. seen_ starts equal to the stamp of an absent
// folder, so current() returns this snapshot without a scan until the folder exists.
RegionTiles::RegionTiles(std::string folder)
    : folder_(std::move(folder)),
      snapshot_(std::make_shared<const Snapshot>()),
      folderWatch_(folder_) {}

RegionTiles::FolderStamp RegionTiles::folderStamp() const {
    struct stat status {};
    if (folder_.empty() || ::stat(folder_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return {};
    }
    return {
        true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::shared_ptr<const RegionTiles::Snapshot> RegionTiles::current() {
    const FolderStamp now = folderStamp();
    std::shared_ptr<const Snapshot> before;
    {
        const std::lock_guard lock(mutex_);
        if (now == seen_ || scanning_) {
            return snapshot_;
        }
        scanning_ = true;
        before = snapshot_;
    }
    std::shared_ptr<const Snapshot> fresh;
    try {
        fresh = scan(*before);
    } catch (const std::exception& error) {
        // Keeps the regions served so far and replaces the problems with this one.
        auto failed = std::make_shared<Snapshot>(*before);
        failed->problems = {"the map regions in " + folder_ + " cannot be read: " + error.what()};
        fresh = std::move(failed);
    }
    const std::lock_guard lock(mutex_);
    scanning_ = false;
    // The stamp from before the scan: an archive renamed in meanwhile changes the folder's time,
    // so a later call scans again.
    seen_ = now;
    snapshot_ = fresh;
    return fresh;
}

std::shared_ptr<const RegionTiles::Snapshot> RegionTiles::scan(const Snapshot& before) const {
    auto snapshot = std::make_shared<Snapshot>();
    if (folder_.empty()) {
        return snapshot;
    }
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(kExtension) && !name.starts_with(".")) {
            files.push_back(it->path().string());
        }
    }
    // Directory order is not fixed; sorting makes the cut at kMaxRegions and the numbering of
    // equal ids repeatable.
    std::sort(files.begin(), files.end());
    if (files.size() > kMaxRegions) {
        snapshot->problems.push_back(std::to_string(files.size()) + " map regions in " + folder_ +
                                     "; only the first " + std::to_string(kMaxRegions) +
                                     " are served");
        files.resize(kMaxRegions);
    }
    for (const std::string& path : files) {
        const std::string stamp = fileStamp(path);
        std::shared_ptr<const basemap::TilePackage> package;
        // fileStamps[i] belongs to regions[i], since both grow together below; a package found
        // here stays open and is shared by both snapshots.
        for (std::size_t i = 0; i < before.fileStamps.size(); ++i) {
            if (before.fileStamps[i] == std::pair{path, stamp}) {
                package = before.regions[i].package;
            }
        }
        try {
            if (!package) {
                package = std::make_shared<const basemap::PmtilesPackage>(path);
            }
        } catch (const std::exception& failure) {
            // One bad archive leaves the others served; having no stamp, it is tried again at the
            // next scan.
            snapshot->problems.emplace_back(failure.what());
            continue;
        }
        const std::string fileName = std::filesystem::path(path).filename().string();
        Region region{regionId(fileName), path, package->description(), package};
        if (region.description.name.empty()) {
            region.description.name = fileName.substr(0, fileName.size() - kExtension.size());
        }
        // "A b.pmtiles" and "a-b.pmtiles" both give "a-b"; the first in order keeps it and the
        // second becomes "a-b-2".
        for (int n = 2; std::any_of(snapshot->regions.begin(), snapshot->regions.end(),
                                    [&region](const Region& r) { return r.id == region.id; });
             ++n) {
            region.id = regionId(fileName) + "-" + std::to_string(n);
        }
        snapshot->regions.push_back(std::move(region));
        snapshot->fileStamps.emplace_back(path, stamp);
    }
    return snapshot;
}

std::vector<Region> RegionTiles::regions() {
    return current()->regions;
}

std::optional<basemap::Tile> RegionTiles::tile(std::string_view id,
                                               const basemap::TileAddress& address,
                                               basemap::TileCoding coding) {
    // Held for the whole read, so the archive stays open even if another request puts a new
    // snapshot in place.
    const std::shared_ptr<const Snapshot> snapshot = current();
    for (const Region& region : snapshot->regions) {
        if (region.id == id) {
            return basemap::tileIn(*region.package, address, coding);
        }
    }
    return std::nullopt;
}

std::uint64_t RegionTiles::generation() {
    return folderWatch_.content();
}

std::vector<std::string> RegionTiles::problems() {
    return current()->problems;
}

}  // namespace cellspot::service
