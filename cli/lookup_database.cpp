/*
 * Opens the cell database for a lookup and, when that gives none, warns and falls back to the
 * bundled sample.
 */
#include "lookup_database.h"

namespace cellspot::cli {

std::optional<celldb::CellDatabase> databaseOrSample(const std::string& path, std::ostream& err) {
    auto database = celldb::CellDatabase::openForLookup(path);
    if (!database) {
        // Said on err, so the lookup's own output stays free of the note.
        err << "note: no cell database at " << path
            << " yet; answering from the bundled SAMPLE DATA. Download real data with: "
               "cellspot-cli update --mcc 460 (or import your own files with: cellspot-cli "
               "import FILE)\n";
        database = celldb::CellDatabase::sample();
    }
    return database;
}

}  // namespace cellspot::cli
