#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "celldb/cell_database.h"

namespace cellspot::cli {

// The cell database at path for lookups, or the bundled sample cells (said on err) while
// there is none.
[[nodiscard]] std::optional<celldb::CellDatabase> databaseOrSample(const std::string& path,
                                                                   std::ostream& err);

}  // namespace cellspot::cli
