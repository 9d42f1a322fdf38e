#pragma once

#include <optional>
#include <string>

// Whether the file at a database path can be read as a cell database, told before anything
// opens it: a service opens it on its first request, too late to refuse to start.
namespace cellspot::celldb {

// Opens the file as CellDatabase::openForLookup does: nullopt when it is a cell database,
// or when there is none yet (the sample cells answer then); else the reason, naming the
// path (a folder, a file that is not an SQLite database, one of a newer CellSpot).
[[nodiscard]] std::optional<std::string> databaseProblem(const std::string& path);

}  // namespace cellspot::celldb
