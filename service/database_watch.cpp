/*
 * Compares stat() stamps of a database file and its "-wal" neighbour with the last ones seen, and
 * moves one counter when another file is at the path and a second when anything differs. Reads of
 * the counters go through look(), which compares at most once an interval; lookNow() ignores the
 * interval. The counters and the deadline are atomics, while the stamps are read and written under
 * lookMutex_ once construction is over.
 */
#include "database_watch.h"

#include <sys/stat.h>

namespace cellspot::service {
namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

DatabaseWatch::DatabaseWatch(std::string path, std::chrono::milliseconds interval)
    : path_(std::move(path)),
      walPath_(path_ + "-wal"),
      interval_(interval),
      database_(stampOf(path_)),
      wal_(stampOf(walPath_)) {
    nextLookNs_ = nowNs() + interval_.count();
}

DatabaseWatch::Stamp DatabaseWatch::stampOf(const std::string& path) {
    struct stat status {};
    // A path that cannot be read gives the default stamp, so a log missing on two looks counts as
    // unchanged.
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {
        true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

void DatabaseWatch::look() {
    const std::int64_t now = nowNs();
    if (now < nextLookNs_.load(std::memory_order_relaxed)) {
        return;
    }
    // Only a try: a request never waits here and returns the counters as they stand.
    const std::unique_lock lock(lookMutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;  // another request is looking
    }
    compare(now);
}

DatabaseWatch::Seen DatabaseWatch::lookNow() {
    const std::lock_guard lock(lookMutex_);
    compare(nowNs());
    return {identity_, content_};
}

// Under lookMutex_.
void DatabaseWatch::compare(std::int64_t now) {
    nextLookNs_ = now + interval_.count();
    const Stamp database = stampOf(path_);
    const Stamp wal = stampOf(walPath_);
    // Size and time are left out of sameFile, so a write in place moves content_ alone.
    if (!database.sameFile(database_)) {
        ++identity_;
    }
    if (database != database_ || wal != wal_) {
        ++content_;
    }
    database_ = database;
    wal_ = wal;
}

std::uint64_t DatabaseWatch::identity() {
    look();
    return identity_;
}

std::uint64_t DatabaseWatch::content() {
    look();
    return content_;
}

}  // namespace cellspot::service
