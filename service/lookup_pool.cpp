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

LookupPool::Answer LookupPool::find(const celldb::CellQuery& query) {
    std::unique_ptr<Slot> slot = borrow();
    Answer answer{slot->lookup->find(query), slot->sample};
    giveBack(std::move(slot));
    return answer;
}

nearby::NearbyResult LookupPool::nearby(const nearby::NearbyQuery& query) {
    std::unique_ptr<Slot> slot = borrow();
    nearby::NearbyResult result = slot->nearby->find(query);
    giveBack(std::move(slot));
    return result;
}

}  // namespace cellspot::service
