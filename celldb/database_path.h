#pragma once

#include <optional>
#include <string>

namespace cellspot::celldb {

inline constexpr const char* kDatabaseVariable = "CELLSPOT_DB";

// The cell database file: the --db option when given, else CELLSPOT_DB, else
// $XDG_DATA_HOME/cellspot/cells.sqlite (~/.local/share when XDG_DATA_HOME is unset).
[[nodiscard]] std::string databasePath(const std::optional<std::string>& option = std::nullopt);

}  // namespace cellspot::celldb
