#include "cell_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "celldb/area_summary.h"
#include "celldb/importer.h"
#include "celldb/position_index.h"
#include "celldb/sample_data.h"
#include "files/private_folder.h"

namespace cellspot::celldb {
namespace {

// Keyed so that a cell's rows for every radio, and every cell of one area, lie together.
constexpr const char* kCreateSchema = R"sql(
CREATE TABLE IF NOT EXISTS sources (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    first_imported INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS cells (
    mcc INTEGER NOT NULL,
    mnc INTEGER NOT NULL,
    area INTEGER NOT NULL,
    cell INTEGER NOT NULL,
    radio TEXT NOT NULL,
    lon REAL NOT NULL,
    lat REAL NOT NULL,
    range INTEGER NOT NULL,
    samples INTEGER NOT NULL,
    created INTEGER NOT NULL,
    updated INTEGER NOT NULL,
    source_id INTEGER NOT NULL REFERENCES sources(id),
    PRIMARY KEY (mcc, mnc, area, cell, radio)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS updates (
    id INTEGER PRIMARY KEY,
    provider TEXT NOT NULL,
    kind TEXT NOT NULL,
    file TEXT NOT NULL,
    mccs TEXT NOT NULL,
    data_day TEXT NOT NULL,
    rows_read INTEGER NOT NULL,
    rows_kept INTEGER NOT NULL,
    imported_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS observations (
    mcc INTEGER NOT NULL,
    mnc INTEGER NOT NULL,
    area INTEGER NOT NULL,
    cell INTEGER NOT NULL,
    radio TEXT NOT NULL,
    time_ms INTEGER NOT NULL,
    lat REAL NOT NULL,
    lon REAL NOT NULL,
    accuracy REAL NOT NULL,
    signal REAL,
    timing_advance INTEGER,
    arfcn INTEGER,
    source_id INTEGER NOT NULL REFERENCES sources(id),
    PRIMARY KEY (mcc, mnc, area, cell, radio, time_ms, lat, lon)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS learnt_cells (
    mcc INTEGER NOT NULL,
    mnc INTEGER NOT NULL,
    area INTEGER NOT NULL,
    cell INTEGER NOT NULL,
    radio TEXT NOT NULL,
    lat REAL NOT NULL,
    lon REAL NOT NULL,
    antenna_lat REAL,
    antenna_lon REAL,
    range REAL NOT NULL,
    timing_accuracy REAL NOT NULL,
    observations INTEGER NOT NULL,
    discarded INTEGER NOT NULL,
    first_ms INTEGER NOT NULL,
    last_ms INTEGER NOT NULL,
    moved INTEGER NOT NULL,
    arfcn INTEGER,
    PRIMARY KEY (mcc, mnc, area, cell, radio)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS learnt_cell_maps (
    mcc INTEGER NOT NULL,
    mnc INTEGER NOT NULL,
    area INTEGER NOT NULL,
    cell INTEGER NOT NULL,
    radio TEXT NOT NULL,
    map TEXT NOT NULL,
    PRIMARY KEY (mcc, mnc, area, cell, radio)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS area_summaries (
    mcc INTEGER NOT NULL,
    mnc INTEGER NOT NULL,
    area INTEGER NOT NULL,
    radio TEXT NOT NULL,
    lat REAL NOT NULL,
    lon REAL NOT NULL,
    spread REAL NOT NULL,
    cells INTEGER NOT NULL,
    sample INTEGER NOT NULL,
    PRIMARY KEY (mcc, mnc, area, radio)
) WITHOUT ROWID;
)sql";

// Columns that version 3 added to a table of an older file.
constexpr std::array kSourceCreditColumns = {"provider", "licence", "data_day"};

bool hasColumn(const Connection& connection, const char* table, std::string_view column) {
    Statement columns(connection, (std::string("PRAGMA table_info(") + table + ")").c_str());
    while (columns.step()) {
        if (columns.text(1) == column) {
            return true;
        }
    }
    return false;
}

void addSourceCredits(Connection& connection) {
    for (const char* column : kSourceCreditColumns) {
        if (!hasColumn(connection, "sources", column)) {
            connection.execute(
                (std::string("ALTER TABLE sources ADD COLUMN ") + column + " TEXT").c_str());
        }
    }
}

int schemaVersion(const Connection& connection) {
    Statement statement(connection, "PRAGMA user_version");
    statement.step();
    return static_cast<int>(statement.integer(0));
}

void checkVersion(const Connection& connection, const std::string& path) {
    int version = 0;
    try {
        version = schemaVersion(connection);
    } catch (const SqliteError& error) {
        // SQLite's "file is not a database" names no file: this says which, and what it is not.
        throw std::runtime_error(path + ": " + error.what() +
                                 "; expected a CellSpot cell database (an SQLite file made by "
                                 "cellspot-cli import or update)");
    }
    if (version > kSchemaVersion) {
        throw std::runtime_error(path + " was made by a newer CellSpot (schema version " +
                                 std::to_string(version) + ")");
    }
}

// Creates what is missing; a file from before the position index or the area summaries
// gets them, and one whose summaries mix radios gets them per radio.
void applySchema(Connection& connection) {
    const bool summarised = summarisedByRadio(connection);
    Transaction transaction(connection);
    if (!summarised) {
        connection.execute("DROP TABLE IF EXISTS area_summaries");
    }
    connection.execute(kCreateSchema);
    if (!summarised) {
        summarizeAllAreas(connection);
    }
    addSourceCredits(connection);
    createPositionIndex(connection);
    connection.execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    transaction.commit();
}

// Only a regular file is opened: a FIFO or a device at the path would block the opening
// thread, or feed it whatever it is.
void requireRegularFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::is_directory(status)) {
        throw std::runtime_error(path + " is a folder, not a cell database file");
    }
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw std::runtime_error(path + " is not a regular file, so it cannot be a cell database");
    }
}

// A database file made here is the user's alone (0600); SQLite gives its -wal, -shm and
// -journal the same mode. An existing file keeps its mode.
void createPrivateFile(const std::string& path) {
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

// A file this user may not write, or in a folder it may not write, is a replica that no
// one changes in place: reading it in WAL mode would need a -shm file beside it.
Connection::Mode lookupMode(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const bool writable = ::access(path.c_str(), W_OK) == 0 &&
                          ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
    return writable ? Connection::Mode::ReadOnly : Connection::Mode::Immutable;
}

}  // namespace

CellDatabase::CellDatabase(std::unique_ptr<Connection> connection, std::string path)
    : connection_(std::move(connection)), path_(std::move(path)) {}

CellDatabase CellDatabase::openForImport(const std::string& path) {
    const bool inMemory = path == ":memory:";
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !inMemory) {
        // The database holds the user's own measurements, where they went and when.
        if (auto problem = files::makePrivateFolders(folder)) {
            throw std::runtime_error(*problem);
        }
    }
    requireRegularFile(path);
    if (!inMemory) {
        createPrivateFile(path);
    }
    auto connection = std::make_unique<Connection>(path, Connection::Mode::ReadWriteCreate);
    checkVersion(*connection, path);
    // Taken only by a file not yet written (an existing one keeps its own): 16 KiB pages
    // made a million-row import spend about a sixth less processor time than 4 KiB ones
    // (fewer pages to split, balance and index), with the same size on disk.
    connection->execute("PRAGMA page_size = 16384");
    connection->execute("PRAGMA journal_mode = WAL");
    // In WAL mode a commit survives the process being killed without an fsync each time;
    // only a power cut may take back the last batches, never corrupt the file.
    connection->execute("PRAGMA synchronous = NORMAL");
    // The position index is written in tile order, not key order: small imports keep it
    // in step and need its pages at hand. The cache grows only as far as pages are used.
    connection->execute("PRAGMA cache_size = -65536");
    applySchema(*connection);
    return {std::move(connection), path};
}

std::optional<CellDatabase> CellDatabase::openForLookup(const std::string& path) {
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    requireRegularFile(path);
    auto connection = std::make_unique<Connection>(path, lookupMode(path));
    checkVersion(*connection, path);
    // Lookups read pages straight from the mapped file instead of copying each one in
    // with a system call; the mapping is address space, not memory.
    connection->execute("PRAGMA mmap_size = 4294967296");
    if (schemaVersion(*connection) == 0) {
        // An import creates the schema in one transaction: a file without any table is
        // one being created (or an empty file), not yet a database to read.
        Statement tables(*connection, "SELECT 1 FROM sqlite_schema LIMIT 1");
        if (!tables.step()) {
            return std::nullopt;
        }
        throw std::runtime_error(path + " is not a CellSpot cell database");
    }
    return CellDatabase(std::move(connection), path);
}

bool CellDatabase::hasCredits() const {
    return hasColumn(*connection_, "sources", kSourceCreditColumns.back());
}

std::string CellDatabase::sourceCreditColumns() const {
    return hasCredits() ? "s.provider, s.licence, s.data_day" : "NULL, NULL, NULL";
}

CellDatabase CellDatabase::sample() {
    auto connection = std::make_unique<Connection>(":memory:", Connection::Mode::ReadWriteCreate);
    applySchema(*connection);
    CellDatabase database(std::move(connection), ":memory:");
    importText(database, kSampleDataName, kSampleDataCsv);
    return database;
}

}  // namespace cellspot::celldb
