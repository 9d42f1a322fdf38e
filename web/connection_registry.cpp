/*
 * Keeps the connections in a map and links the waiting ones into a list through their entries, so
 * marking one waiting or busy, or finding the longest waiting, needs no search of the others. A
 * connection enters through admit(), moves between waiting() and busy(), and leaves through
 * release(), which is needed for a shed connection too. The private list methods take no lock
 * themselves: their callers hold mutex_.
 */
#include "connection_registry.h"

#include <malloc.h>

#include <algorithm>

namespace cellspot::web {
namespace {

// Connections that, once most have gone, leave memory worth giving back.
constexpr std::size_t kCrowd = 256;

}  // namespace

ConnectionRegistry::ConnectionRegistry(std::size_t capacity, std::size_t slack)
    : capacity_(capacity), slack_(slack) {}

std::optional<ConnectionRegistry::Id> ConnectionRegistry::admit(Shed shed) {
    std::optional<Shed> victim;
    Id id = 0;
    {
        const std::lock_guard lock(mutex_);
        // Shed connections stay in entries_ until released, but no longer count against capacity_.
        // With capacity 100 and slack 10, 100 staying and 10 closing make 110 entries, and the
        // next is refused.
        const std::size_t staying = entries_.size() - shedding_;
        if (staying >= capacity_) {
            if (entries_.size() >= capacity_ + slack_) {
                return std::nullopt;  // the shed ones have not closed yet
            }
            victim = takeLongestWaiting();
            if (!victim) {
                return std::nullopt;
            }
        }
        // Ids are not reused, so a late call for a released connection finds nothing.
        id = nextId_++;
        Entry& entry = entries_[id];
        entry.shed = std::move(shed);
        startWaiting(entry);
        highWater_ = std::max(highWater_, entries_.size());
    }
    // Called after the lock is dropped: a callback that came back into the registry would
    // otherwise lock mutex_ twice.
    if (victim) {
        (*victim)();
    }
    return id;
}

std::optional<ConnectionRegistry::Shed> ConnectionRegistry::takeLongestWaiting() {
    if (longestWaiting_ == nullptr) {
        return std::nullopt;
    }
    Entry& entry = *longestWaiting_;
    stopWaiting(entry);
    ++shedding_;
    // Shed once: a connection shed goes on as busy until it has closed.
    Shed shed = std::move(entry.shed);
    // Moving from a std::function need not empty it, so it is cleared here. The empty shed is the
    // mark by which waiting() ignores the entry and release() lowers shedding_.
    entry.shed = nullptr;
    return shed;
}

void ConnectionRegistry::startWaiting(Entry& entry) {
    entry.waiting = true;
    entry.earlier = newestWaiting_;
    entry.later = nullptr;
    (newestWaiting_ != nullptr ? newestWaiting_->later : longestWaiting_) = &entry;
    newestWaiting_ = &entry;
}

void ConnectionRegistry::stopWaiting(Entry& entry) {
    if (!entry.waiting) {
        return;
    }
    (entry.earlier != nullptr ? entry.earlier->later : longestWaiting_) = entry.later;
    (entry.later != nullptr ? entry.later->earlier : newestWaiting_) = entry.earlier;
    entry.waiting = false;
    entry.earlier = nullptr;
    entry.later = nullptr;
}

void ConnectionRegistry::waiting(Id id) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end() || !found->second.shed) {
        return;  // being shed
    }
    // Unlinked first, then appended: a connection that already waits goes to the newest end, and
    // its wait counts afresh.
    stopWaiting(found->second);
    startWaiting(found->second);
}

void ConnectionRegistry::busy(Id id) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found != entries_.end()) {
        stopWaiting(found->second);
    }
}

void ConnectionRegistry::release(Id id) {
    bool crowdGone = false;
    {
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end()) {
            return;
        }
        stopWaiting(found->second);
        if (!found->second.shed) {
            --shedding_;
        }
        entries_.erase(found);
        // After a peak of 400, this first holds at 99 open (396 < 400). The peak then restarts at
        // 99, so nothing more is given back until 256 are open again.
        crowdGone = highWater_ >= kCrowd && entries_.size() * 4 < highWater_;
        if (crowdGone) {
            highWater_ = entries_.size();
        }
    }
    if (crowdGone) {
        // The allocator keeps what a crowd of connections freed for later; give it back.
        malloc_trim(0);
    }
}

std::size_t ConnectionRegistry::open() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace cellspot::web
