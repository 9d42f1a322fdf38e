#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "celldb/sqlite.h"

// The cell database file: its schema, its version and how it is opened.
namespace cellspot::celldb {

// 2 added the position index; files of version 1 are indexed when next opened for
// import, and read without neighbouring cells until then. 3 added each source's
// provider, licence and day of data, and the record of updates; older files gain them
// when next opened for import, and read without them until then. 4 added the user's own
// observations and the cells learnt from them.
inline constexpr int kSchemaVersion = 5;

class CellDatabase {
  public:
    // Opens or creates the file (and its folder) for writing; throws SqliteError or
    // std::runtime_error with the reason. A file it creates is readable by this user alone
    // (0600), and so are the folders it creates (0700).
    [[nodiscard]] static CellDatabase openForImport(const std::string& path);

    // Opens an existing file read-only; nullopt when there is no file at path, or only
    // one still being created. Throws for a file that is not a cell database.
    [[nodiscard]] static std::optional<CellDatabase> openForLookup(const std::string& path);

    // A database in memory holding the bundled sample cells.
    [[nodiscard]] static CellDatabase sample();

    [[nodiscard]] Connection& connection() { return *connection_; }
    [[nodiscard]] const Connection& connection() const { return *connection_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    // Whether the file has the sources' credit columns (schema version 3 on).
    [[nodiscard]] bool hasCredits() const;
    // The sources' provider, licence and day of data as three select columns of the
    // table aliased `s`; NULLs in a file from before them.
    [[nodiscard]] std::string sourceCreditColumns() const;

  private:
    CellDatabase(std::unique_ptr<Connection> connection, std::string path);

    std::unique_ptr<Connection> connection_;
    std::string path_;
};

}  // namespace cellspot::celldb
