/*
 * Keeps drawn pages in a map under one mutex, where both find() and keep() first empty it when the
 * generation given differs from the stored one, so find() returns pages of its own generation
 * only.
 */
#include "page_cache.h"

namespace cellspot::service {

void PageCache::forgetIfOlder(std::uint64_t generation) {
    if (generation != generation_) {
        pages_.clear();
        generation_ = generation;
    }
}

std::optional<Page> PageCache::find(const std::string& key, std::uint64_t generation) {
    const std::lock_guard lock(mutex_);
    forgetIfOlder(generation);
    const auto found = pages_.find(key);
    if (found == pages_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void PageCache::keep(const std::string& key, std::uint64_t generation, const Page& page) {
    const std::lock_guard lock(mutex_);
    forgetIfOlder(generation);
    if (generation != generation_) {
        return;
    }
    if (pages_.size() >= capacity_) {
        pages_.clear();  // simple and bounded: a full cache starts over
    }
    // A key already held keeps its first page: emplace does not overwrite.
    pages_.emplace(key, page);
}

}  // namespace cellspot::service
