/*
 * Picks the database path from the first non-empty choice, without checking that the file exists.
 */
#include "database_path.h"

#include <cstdlib>

namespace cellspot::celldb {
namespace {
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, so an empty one falls through to the next choice too.
    return value != nullptr ? value : "";
}
}  // namespace

std::string databasePath(const std::optional<std::string>& option) {
    if (option && !option->empty()) {
        return *option;
    }
    if (std::string fromEnvironment = environment(kDatabaseVariable); !fromEnvironment.empty()) {
        return fromEnvironment;
    }
    std::string dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty()) {
        const std::string home = environment("HOME");
        // Without HOME the path is relative to the working directory.
        dataHome = (home.empty() ? std::string(".") : home) + "/.local/share";
    }
    return dataHome + "/cellspot/cells.sqlite";
}

}  // namespace cellspot::celldb
