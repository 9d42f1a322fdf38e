#pragma once

#include <functional>
#include <optional>
#include <string>

#include "celldb/cell_database.h"
#include "files/folder_sync.h"

// Where an import writes. Into a database that exists, it writes in place (ImportSession
// does so in one transaction, so readers see all of it or none). A new database is built in a file
// beside the path (PATH.new-PID, readable by this user alone) and moved into place only once
// complete, so services reading the path never see a file that is still being made: they
// answer as before until the whole one is there. A process killed before the move leaves
// the old database as it was, and its draft for the next import to remove.
namespace cellspot::celldb {

// Removes the drafts beside path (PATH.new-PID and their -wal, -shm and -journal) whose
// process no longer runs; those of running processes are left alone.
void removeAbandonedDrafts(const std::string& path);

// Flushes a folder's entries to the disk; the reason when that failed.
using FolderSync = std::function<std::optional<std::string>(const std::string& folder)>;

class ImportTarget {
  public:
    // Removes abandoned drafts beside path (see removeAbandonedDrafts). sync flushes the
    // folder once a new file is moved in (a test may watch it).
    explicit ImportTarget(std::string path, FolderSync sync = files::syncFolder);
    ImportTarget(const ImportTarget&) = delete;
    ImportTarget& operator=(const ImportTarget&) = delete;
    ImportTarget(ImportTarget&&) = delete;
    ImportTarget& operator=(ImportTarget&&) = delete;
    // A new file never completed is removed.
    ~ImportTarget();

    // The file to open for import.
    [[nodiscard]] const std::string& writePath() const { return writePath_; }
    [[nodiscard]] bool buildsNewFile() const { return writePath_ != path_; }

    // Puts a new file in place, with everything written so far, and opens database there
    // again; the draft's connection is closed first, so that no -wal or -shm of it stays
    // behind. The database must not be written after this. Nothing to do for an import in
    // place, whose connection removes them as it closes (unless services read the file).
    // The folder is flushed after the move, so that a crash cannot bring back the old file
    // once services have read the new one. Throws std::runtime_error when the file cannot
    // be moved or its folder flushed.
    void complete(CellDatabase& database);

  private:
    std::string path_;
    std::string writePath_;
    FolderSync sync_;
    bool completed_ = false;
};

}  // namespace cellspot::celldb
