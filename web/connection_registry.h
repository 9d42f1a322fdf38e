#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

// The server's open connections, and which of them may go when a new one needs the room.
// A connection that waits for a request (idle between requests, or still trickling one in)
// costs a descriptor and holds nothing for its client, so under pressure the one that has
// waited longest is shed to make room: a flood of idle or slow clients cannot shut others
// out, and a connection whose request was read whole is never cut short.
//
// The server keeps one registry for each event loop, used by that loop's thread alone, so
// its lock is never contended; marking a connection waiting or busy allocates nothing.
namespace cellspot::web {

class ConnectionRegistry {
  public:
    using Id = std::uint64_t;
    // Ends a connection; called under no lock, from any thread.
    using Shed = std::function<void()>;

    // capacity: the connections kept open at once; slack: how many more may be open while
    // the shed ones close.
    ConnectionRegistry(std::size_t capacity, std::size_t slack);

    // Takes a new connection in, as one that waits for its first request. When full, sheds
    // the connection that has waited longest; nullopt when none waits (all are busy).
    [[nodiscard]] std::optional<Id> admit(Shed shed);
    // The connection waits for (the rest of) a request from now on.
    void waiting(Id id);
    // The connection has a whole request, or is answering it: it is not shed.
    void busy(Id id);
    void release(Id id);

    [[nodiscard]] std::size_t open() const;

  private:
    // Waiting entries are linked in the order they began to wait, the longest first.
    struct Entry {
        Shed shed;
        bool waiting = false;
        Entry* earlier = nullptr;
        Entry* later = nullptr;
    };
    void startWaiting(Entry& entry);
    void stopWaiting(Entry& entry);
    std::optional<Shed> takeLongestWaiting();

    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::size_t slack_;
    Id nextId_ = 1;
    std::size_t shedding_ = 0;   // shed, not yet released
    std::size_t highWater_ = 0;  // the most open at once since memory was last given back
    std::unordered_map<Id, Entry> entries_;  // nodes stay where they are: links hold
    Entry* longestWaiting_ = nullptr;
    Entry* newestWaiting_ = nullptr;
};

}  // namespace cellspot::web
