#include "lookup_pool.h"

namespace cellspot::service {

LookupPool::LookupPool(std::string databasePath)
    : databasePath_(std::move(databasePath)), watch_(databasePath_) {}

std::unique_ptr<LookupPool::Slot> LookupPool::borrow() {
    const std::uint64_t identity = watch_.identity();
    const std::uint64_t content = watch_.content();
    {
        const std::lock_guard lock(mutex_);
        while (!idle_.empty()) {
            std::unique_ptr<Slot> slot = std::move(idle_.back());
            idle_.pop_back();
            // The sample stands in for a file that is not there, or not yet a database:
            // once that file is written, it is looked at again.
            if (slot->identity == identity && (!slot->sample || slot->content == content)) {
                return slot;
            }
            // A connection to a file no longer at the path (or the sample, once a file
            // has appeared or been written) closes here.
        }
    }
    // Looked at before the file is opened: should it change in between, the next look
    // tells, and this connection goes.
    const DatabaseWatch::Seen seen = watch_.lookNow();
    auto database = celldb::CellDatabase::openForLookup(databasePath_);
    const bool sample = !database.has_value();
    auto slot =
        std::make_unique<Slot>(Slot{sample ? celldb::CellDatabase::sample() : std::move(*database),
                                    nullptr, nullptr, sample, seen.identity, seen.content});
    slot->lookup = std::make_unique<celldb::CellLookup>(slot->database);
    slot->nearby = std::make_unique<nearby::NearbyCells>(slot->database);
    return slot;
}

void LookupPool::giveBack(std::unique_ptr<Slot> slot) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(slot));
}

template <typename Work>
auto LookupPool::withSlot(const Work& work) -> decltype(work(std::declval<Slot&>())) {
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<Slot> slot = borrow();
        try {
            auto result = work(*slot);
            giveBack(std::move(slot));
            return result;
        } catch (const std::exception&) {
            // A file truncated or replaced under the query: look again, and ask once more
            // on a connection to what is there now.
            const DatabaseWatch::Seen seen = watch_.lookNow();
            if (attempt > 0 || (seen.identity == slot->identity && seen.content == slot->content)) {
                throw;
            }
        }
    }
}

LookupPool::Answer LookupPool::find(const celldb::CellQuery& query) {
    return withSlot([&query](Slot& slot) { return Answer{slot.lookup->find(query), slot.sample}; });
}

LookupPool::Answer LookupPool::findWithSites(const celldb::CellQuery& query, int gnbBits) {
    return withSlot([&query, gnbBits](Slot& slot) {
        return Answer{slot.lookup->findWithSites(query, gnbBits), slot.sample};
    });
}

nearby::NearbyResult LookupPool::nearby(const nearby::NearbyQuery& query) {
    return withSlot([&query](Slot& slot) { return slot.nearby->find(query); });
}

}  // namespace cellspot::service
