#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "celldb/cell_lookup.h"
#include "nearby/nearby_cells.h"

// Cell lookups for concurrent requests: each worker borrows a lookup with its own
// database connection. Without a database file, the lookups answer from the bundled
// sample, and switch to the real file once one has been imported.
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

    // The known cells around a point, from the same database as find().
    [[nodiscard]] nearby::NearbyResult nearby(const nearby::NearbyQuery& query);

    [[nodiscard]] const std::string& databasePath() const { return databasePath_; }

  private:
    struct Slot {
        celldb::CellDatabase database;
        std::unique_ptr<celldb::CellLookup> lookup;
        std::unique_ptr<nearby::NearbyCells> nearby;
        bool sample = false;
    };

    std::unique_ptr<Slot> borrow();
    void giveBack(std::unique_ptr<Slot> slot);

    std::string databasePath_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> idle_;
};

}  // namespace cellspot::service
