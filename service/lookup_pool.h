#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "celldb/cell_lookup.h"
#include "nearby/nearby_cells.h"
#include "service/database_watch.h"

// Cell lookups for concurrent requests: each worker borrows a lookup with its own
// database connection. Without a database file (or while one is being created), the
// lookups answer from the bundled sample. A file that is replaced, deleted or created
// is seen by the requests that come within the watch's interval: connections to the
// file that was there before are closed.
namespace cellspot::service {

class LookupPool {
  public:
    explicit LookupPool(std::string databasePath);

    struct Answer {
        celldb::LookupResult result;
        bool fromSampleBecauseNoDatabase = false;
    };

    // Throws SqliteError or std::runtime_error when the database cannot be read.
    [[nodiscard]] Answer find(const celldb::CellQuery& query);
    // The same, each hit with its site (see CellLookup::findWithSites).
    [[nodiscard]] Answer findWithSites(const celldb::CellQuery& query, int gnbBits);

    // The known cells around a point, from the same database as find().
    [[nodiscard]] nearby::NearbyResult nearby(const nearby::NearbyQuery& query);

    [[nodiscard]] const std::string& databasePath() const { return databasePath_; }

    // Changes whenever the answers may have changed (see DatabaseWatch::content).
    [[nodiscard]] std::uint64_t generation() { return watch_.content(); }

  private:
    struct Slot {
        celldb::CellDatabase database;
        std::unique_ptr<celldb::CellLookup> lookup;
        std::unique_ptr<nearby::NearbyCells> nearby;
        bool sample = false;
        std::uint64_t identity = 0;  // of the file the connection was opened on
        std::uint64_t content = 0;   // of the file when the slot was made
    };

    std::unique_ptr<Slot> borrow();
    // Runs the work on a borrowed slot; once more on a new one if the file changed under it.
    template <typename Work>
    auto withSlot(const Work& work) -> decltype(work(std::declval<Slot&>()));
    void giveBack(std::unique_ptr<Slot> slot);

    std::string databasePath_;
    DatabaseWatch watch_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> idle_;
};

}  // namespace cellspot::service
