#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "celldb/cell_database.h"

namespace cellspot::cli {

// Takes the writer lock of the database at path and runs write in one ImportSession,
// kept only once write returns true: a new database that write gives up on is never made,
// so the sample cells go on answering, and an existing one is left as it was. False, with
// the reason on err, when another writer holds the lock. Throws what opening, writing or
// keeping throws, and nothing written is kept then.
[[nodiscard]] bool writeUnderLock(
    const std::string& path, std::ostream& err,
    const std::function<bool(celldb::CellDatabase&, bool newFile)>& write);

}  // namespace cellspot::cli
