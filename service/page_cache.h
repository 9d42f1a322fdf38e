#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "service/map_page.h"

// Map pages already drawn, so a cell asked for again (a reload, a shared address, the
// same cell from many users) costs a copy instead of a lookup, a neighbour search and
// drawing. Every page belongs to one generation of the database; a newer generation
// empties the cache.
namespace cellspot::service {

class PageCache {
  public:
    explicit PageCache(std::size_t capacity = 4'096) : capacity_(capacity) {}

    [[nodiscard]] std::optional<Page> find(const std::string& key, std::uint64_t generation);
    void keep(const std::string& key, std::uint64_t generation, const Page& page);

  private:
    void forgetIfOlder(std::uint64_t generation);

    std::size_t capacity_;
    std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::unordered_map<std::string, Page> pages_;
};

}  // namespace cellspot::service
