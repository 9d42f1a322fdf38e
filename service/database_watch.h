#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// Notices when the database file changes under the service: written (by an import into
// the same file), replaced by another file, deleted or created. Looks at most once an
// interval, so a request pays an atomic read, not a system call.
namespace cellspot::service {

class DatabaseWatch {
  public:
    explicit DatabaseWatch(std::string path,
                           std::chrono::milliseconds interval = std::chrono::milliseconds(200));

    // Changes when another file took the path's place, or the file appeared or went:
    // connections to the old one must go.
    [[nodiscard]] std::uint64_t identity();
    // Changes with identity, and whenever the file or its write-ahead log was written:
    // answers kept from before may be stale.
    [[nodiscard]] std::uint64_t content();

    struct Seen {
        std::uint64_t identity = 0;
        std::uint64_t content = 0;
    };
    // Looks at once, whatever the interval: for a connection about to be opened, which
    // must be tied to the file that is there now (a file that came and went between two
    // looks would otherwise pass for the one before it).
    [[nodiscard]] Seen lookNow();

  private:
    struct Stamp {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;

        bool operator==(const Stamp&) const = default;
        [[nodiscard]] bool sameFile(const Stamp& other) const {
            return exists == other.exists && device == other.device && inode == other.inode;
        }
    };
    static Stamp stampOf(const std::string& path);
    void look();
    void compare(std::int64_t now);

    std::string path_;
    std::string walPath_;
    std::chrono::nanoseconds interval_;
    std::atomic<std::int64_t> nextLookNs_{0};
    std::atomic<std::uint64_t> identity_{0};
    std::atomic<std::uint64_t> content_{0};
    std::mutex lookMutex_;
    Stamp database_;
    Stamp wal_;
};

}  // namespace cellspot::service
