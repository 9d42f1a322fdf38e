#pragma once

#include <optional>
#include <string>

#include "celldb/cell_database.h"
#include "celldb/import_target.h"
#include "celldb/sqlite.h"

// One import, kept whole or not at all. A new database is built beside its path and moved
// in (see ImportTarget). An existing one is written in place inside one transaction: in
// WAL mode readers such as a running service go on reading the content from before it
// until it commits, and see all of it at once after; an import that fails, throws or is
// killed leaves nothing of itself. The cost is a -wal file that grows to the pages the
// import changed until the commit, instead of a copy of the whole database.
namespace cellspot::celldb {

class ImportSession {
  public:
    // Opens the database at path for writing (see CellDatabase::openForImport); throws
    // what opening throws.
    explicit ImportSession(const std::string& path, FolderSync sync = files::syncFolder);
    ImportSession(const ImportSession&) = delete;
    ImportSession& operator=(const ImportSession&) = delete;
    ImportSession(ImportSession&&) = delete;
    ImportSession& operator=(ImportSession&&) = delete;
    // An import never completed is undone: rolled back in place, or its new file removed.
    ~ImportSession() = default;

    [[nodiscard]] CellDatabase& database() { return database_; }
    [[nodiscard]] bool buildsNewFile() const { return target_.buildsNewFile(); }

    // Keeps everything written: commits it in place, or puts the new file in place. The
    // database must not be written after this. Throws SqliteError when the commit fails
    // (nothing is kept then), or what ImportTarget::complete throws.
    void complete();

  private:
    ImportTarget target_;
    CellDatabase database_;
    std::optional<Transaction> whole_;  // in place only; declared last, so undone first
};

}  // namespace cellspot::celldb
