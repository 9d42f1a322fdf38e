/*
 * Tries to open the database read-only and returns the error's message, or nullopt when it opens
 * or does not exist.
 */
#include "database_check.h"

#include <stdexcept>

#include "celldb/cell_database.h"

namespace cellspot::celldb {

std::optional<std::string> databaseProblem(const std::string& path) {
    try {
        (void)CellDatabase::openForLookup(path);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return std::nullopt;
}

}  // namespace cellspot::celldb
