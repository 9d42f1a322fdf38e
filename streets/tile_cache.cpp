/*
 * Holds decoded tile names in order of last use. A list keeps the entries and a hash index maps
 * each key to its list node; the two change together under the mutex. An entry counts only while
 * the package it came from is open, which a weak pointer tells.
 */
#include "tile_cache.h"

#include <functional>

namespace cellspot::streets {

std::size_t CachedTileKeyHash::operator()(const CachedTileKey& key) const noexcept {
    std::size_t hash = std::hash<const void*>{}(key.package);
    for (const long long part : {static_cast<long long>(key.tile.zoom), key.tile.x, key.tile.y}) {
        // boost::hash_combine's mixing step.
        hash ^= std::hash<long long>{}(part) + 0x9e3779b9U + (hash << 6U) + (hash >> 2U);
    }
    return hash;
}

std::optional<TileCache::Names> TileCache::find(const CachedTileKey& key) {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end() || found->second->second.package.expired()) {
        return std::nullopt;
    }
    // Splicing moves the node without invalidating iterators, so the index stays right as it is.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->second.names;
}

void TileCache::keep(const CachedTileKey& key, const std::weak_ptr<const void>& package,
                     Names names) {
    const std::lock_guard lock(mutex_);
    if (const auto found = index_.find(key); found != index_.end()) {
        found->second->second = Kept{package, std::move(names)};
        entries_.splice(entries_.begin(), entries_, found->second);
        return;
    }
    entries_.emplace_front(key, Kept{package, std::move(names)});
    index_.emplace(key, entries_.begin());
    // The index entry goes first because its key is read from the node about to be freed. With a
    // capacity of 0 the new entry itself is dropped at once.
    while (entries_.size() > capacity_ && !entries_.empty()) {
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

}  // namespace cellspot::streets
