#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "streets/vector_tile.h"

// The names of the tiles read last, so that nearby lookups (a batch, a page and its API
// call) read and decode each tile once. Bounded: the least recently used tile goes first.
// Safe to use from many threads; a tile is decoded outside the lock.
namespace cellspot::streets {

struct CachedTileKey {
    const void* package = nullptr;  // the package the tile is of, while it is open
    TileKey tile;
    bool operator==(const CachedTileKey&) const = default;
};

struct CachedTileKeyHash {
    [[nodiscard]] std::size_t operator()(const CachedTileKey& key) const noexcept;
};

class TileCache {
  public:
    // The names of a tile; null for a tile the package lacks or that cannot be read.
    using Names = std::shared_ptr<const TileNames>;

    explicit TileCache(std::size_t capacity) : capacity_(capacity) {}

    // The kept names of the tile, or nullopt when they are not kept (or their package
    // closed since, so that another package opened at its address is read afresh).
    [[nodiscard]] std::optional<Names> find(const CachedTileKey& key);
    // Keeps the names of the package's tile, dropping the least recently used tile past
    // the capacity.
    void keep(const CachedTileKey& key, const std::weak_ptr<const void>& package, Names names);

  private:
    struct Kept {
        std::weak_ptr<const void> package;
        Names names;
    };
    using Entry = std::pair<CachedTileKey, Kept>;
    std::size_t capacity_;
    std::mutex mutex_;          // guards what follows
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<CachedTileKey, std::list<Entry>::iterator, CachedTileKeyHash> index_;
};

}  // namespace cellspot::streets
