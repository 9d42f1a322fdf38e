// What an import leaves on disk: files only the user may read, nothing beside the
// database once it is done, and no drafts of killed imports after the next one.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "celldb/cell_database.h"
#include "celldb/import_target.h"
#include "celldb/importer.h"
#include "celldb/writer_lock.h"
#include "temp_dir.h"

namespace cellspot::celldb {
namespace {

using testing_support::kHeader;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Cells are numbered from firstCell upward, all LTE in one area: dump(5, 10) holds 10 to 14.
// Giving a second dump a firstCell beyond the first one's range keeps the identities apart, so
// their counts add up.
std::string dump(int cells, int firstCell = 1) {
    std::string text = kHeader;
    for (int cell = firstCell; cell < firstCell + cells; ++cell) {
        text += "LTE,460,0,4321," + std::to_string(cell) +
                ",,120.1,30.2,1000,5,1,1700000000,1700000000,0\n";
    }
    return text;
}

// The mask leaves the nine read, write and execute bits. A missing file has unknown permissions,
// which the mask turns into 0777, so a comparison with a user-only mode still fails.
fs::perms modeOf(const std::string& path) {
    return fs::status(path).permissions() & fs::perms::all;
}

// A set, because directory_iterator yields entries in no fixed order.
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Gives -1 when there is no database to open, which tells a missing file from a database with zero
// cells. A file that is not a database makes openForLookup throw instead.
std::int64_t cellsIn(const std::string& path) {
    auto database = CellDatabase::openForLookup(path);
    if (!database) {
        return -1;
    }
    Statement count(database->connection(), "SELECT count(*) FROM cells");
    count.step();
    return count.integer(0);
}

// An import through ImportTarget, as the command line runs one.
void importThroughTarget(const std::string& path, const std::string& text) {
    // The target comes first because it decides where to write: a draft for a new database, the
    // file itself for an existing one. complete() needs the database still open, and the locals
    // are then destroyed in reverse, the database before the target.
    ImportTarget target(path);
    auto database = CellDatabase::openForImport(target.writePath());
    (void)importText(database, "dump.csv", text);
    target.complete(database);
}

// Mode 0600 for files. Folders get 0700, as a folder without the execute bit can't be entered.
constexpr fs::perms kUserOnlyFile = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kUserOnlyFolder = fs::perms::owner_all;

TEST(DatabaseFilesTest, NewDatabasesAndTheirFoldersAreTheUsersAlone) {
    const TempDir dir;
    // Under this mask a plainly created file would be 0644 and a folder 0755, so the user-only
    // modes below can't be the mask's doing. The mask belongs to the whole process, so it is put
    // back at the end for the tests that follow.
    const mode_t previous = ::umask(022);  // the usual mask, which leaves files readable
    const fs::perms rootMode = modeOf(dir.file(""));
    {
        auto database = CellDatabase::openForImport(dir.file("data/cellspot/cells.sqlite"));
        (void)importText(database, "dump.csv", dump(3));
        // Checked while the database is open, since SQLite normally deletes the -wal file when the
        // last connection closes.
        EXPECT_EQ(modeOf(dir.file("data/cellspot/cells.sqlite-wal")), kUserOnlyFile);
    }
    EXPECT_EQ(modeOf(dir.file("data/cellspot/cells.sqlite")), kUserOnlyFile);
    EXPECT_EQ(modeOf(dir.file("data/cellspot")), kUserOnlyFolder);
    EXPECT_EQ(modeOf(dir.file("data")), kUserOnlyFolder);
    EXPECT_EQ(modeOf(dir.file("")), rootMode) << "a folder that existed is left as it was";

    // The same checks through ImportTarget, where the data first goes to a draft: the draft, its
    // -wal file and the finished database all have to be private.
    const std::string path = dir.file("next/cells.sqlite");
    {
        ImportTarget target(path);
        auto database = CellDatabase::openForImport(target.writePath());
        (void)importText(database, "dump.csv", dump(3));
        EXPECT_EQ(modeOf(target.writePath()), kUserOnlyFile) << "the draft too";
        EXPECT_EQ(modeOf(target.writePath() + "-wal"), kUserOnlyFile);
        target.complete(database);
    }
    EXPECT_EQ(modeOf(path), kUserOnlyFile);

    // An import takes the writer lock first, which makes the folder when there is none.
    { (void)WriterLock::tryTake(dir.file("locked/cells.sqlite")); }
    EXPECT_EQ(modeOf(dir.file("locked")), kUserOnlyFolder) << "the writer lock's folder";

    // An empty file is a valid start for SQLite, so openForImport accepts it. The mode is set
    // explicitly, whatever mode dir.write gave the file.
    const std::string shared = dir.write("shared.sqlite", "");
    fs::permissions(shared, fs::perms(0644));
    { (void)CellDatabase::openForImport(shared); }
    EXPECT_EQ(modeOf(shared), fs::perms(0644)) << "an existing file keeps its mode";
    ::umask(previous);
}

TEST(DatabaseFilesTest, AFinishedImportLeavesOnlyTheDatabase) {
    struct Case {
        const char* why;
        bool existing;
    };
    for (const Case c : {Case{"a new database", false}, Case{"into a database", true}}) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        const std::string path = dir.file("cells.sqlite");
        if (c.existing) {
            importThroughTarget(path, dump(3));
        }
        // Cells 10 to 14 don't overlap the 1 to 3 imported before, so an existing database ends
        // with 3 + 5 = 8 and a new one with 5.
        importThroughTarget(path, dump(5, 10));
        EXPECT_EQ(filesIn(dir.file("")), std::set<std::string>{"cells.sqlite"});
        EXPECT_EQ(cellsIn(path), c.existing ? 8 : 5);
    }
}

TEST(DatabaseFilesTest, TheFolderIsFlushedOnceANewDatabaseIsMovedIn) {
    struct Case {
        const char* why;
        bool existing;
        // One string per flush, with the names in the folder joined by spaces. {"cells.sqlite"}
        // means a single flush, made when the draft had already taken its final name and no -wal
        // file was left beside it. An empty list means no flush at all.
        std::vector<std::string> synced;  // what the folder held at each flush
    };
    const Case cases[] = {
        {"a new database, moved in", false, {"cells.sqlite"}},
        {"an import in place, which moves nothing", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        const std::string path = dir.file("cells.sqlite");
        if (c.existing) {
            importThroughTarget(path, dump(3));
        }
        std::vector<std::string> synced;
        // Stands in for the flush of the folder: it records what the folder holds at that moment,
        // and returning nullopt reports success. The text returned by the later hook reports a
        // failure.
        ImportTarget target(path, [&](const std::string& folder) -> std::optional<std::string> {
            // parent_path() drops the trailing slash that dir.file("") ends in, so the two
            // spellings of the folder compare equal.
            EXPECT_EQ(fs::path(folder), fs::path(dir.file("")).parent_path());
            std::string names;
            for (const std::string& name : filesIn(folder)) {
                names += (names.empty() ? "" : " ") + name;
            }
            synced.push_back(names);
            return std::nullopt;
        });
        auto database = CellDatabase::openForImport(target.writePath());
        (void)importText(database, "dump.csv", dump(2, 20));
        target.complete(database);
        EXPECT_EQ(synced, c.synced);
    }
    // A flush that fails is reported, the new database left in place.
    const TempDir dir;
    const std::string path = dir.file("cells.sqlite");
    ImportTarget target(path, [](const std::string&) -> std::optional<std::string> {
        return "cannot flush the folder: Input/output error";
    });
    auto database = CellDatabase::openForImport(target.writePath());
    (void)importText(database, "dump.csv", dump(2));
    EXPECT_THROW(target.complete(database), std::runtime_error);
    // The move comes before the flush, so by the time complete() throws the two cells are already
    // readable at the final path.
    EXPECT_EQ(cellsIn(path), 2);
}

TEST(DatabaseFilesTest, AnImportBesideAReaderLeavesItReadingInWalMode) {
    const TempDir dir;
    const std::string path = dir.file("cells.sqlite");
    importThroughTarget(path, dump(3));
    auto reader = CellDatabase::openForLookup(path);
    ASSERT_TRUE(reader);
    // Prepares a new statement for each count. One left in the middle of a read would hold its WAL
    // snapshot, and the reader would go on counting 3 after the import had written more.
    const auto count = [&reader] {
        Statement cells(reader->connection(), "SELECT count(*) FROM cells");
        cells.step();
        return cells.integer(0);
    };
    EXPECT_EQ(count(), 3);
    {
        ImportTarget target(path);
        auto database = CellDatabase::openForImport(target.writePath());
        (void)importText(database, "more.csv", dump(2, 10));
        // Counted before complete(): an import into an existing database writes to that file, not
        // to a draft, so committed rows show at once.
        EXPECT_EQ(count(), 5) << "the reader sees the import as it goes";
        target.complete(database);
    }
    EXPECT_EQ(count(), 5);
    // Asked through the reader's own connection after the import has completed, as finishing must
    // not switch the file out of WAL mode while someone has it open.
    Statement mode(reader->connection(), "PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), "wal") << "readers read while an import writes";
}

// Imports into a draft beside path in a child process, which kills itself before the
// draft is put in place, as kill -9 would; its process id.
pid_t killedImport(const std::string& path) {
    // The child must never return into the test runner, or the remaining tests would run twice.
    // SIGKILL runs no destructors, so the draft stays on disk just as the import left it.
    const pid_t child = ::fork();
    if (child == 0) {
        ImportTarget target(path);
        auto database = CellDatabase::openForImport(target.writePath());
        (void)importText(database, "new.csv", dump(50, 100));
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    // Waiting also reaps the child, so its process id no longer names a process when the next
    // import looks at the draft. The zero counts as a normal exit: if fork fails and waitpid fills
    // nothing in, the result is -1, as it is for a child that wasn't killed.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? child : -1;
}

TEST(DatabaseFilesTest, DraftsOfKilledImportsAreRemovedByTheNextOne) {
    const TempDir dir;
    const std::string path = dir.file("cells.sqlite");
    const pid_t killed = killedImport(dir.file("cells.sqlite"));
    ASSERT_GT(killed, 0);
    // A draft is named after its database, followed by .new- and the process id of the import
    // writing it.
    const std::string draft = "cells.sqlite.new-" + std::to_string(killed);
    EXPECT_TRUE(fs::exists(dir.file(draft))) << "the killed import left its draft";
    EXPECT_EQ(cellsIn(path), -1) << "and nothing at the path";

    // The parent of the test process is certain to exist and is not this process, so its id serves
    // for an import that is still running.
    const std::string alive = "cells.sqlite.new-" + std::to_string(::getppid());
    struct Case {
        std::string name;
        bool removed;
    };
    // Only names of the exact form are removed: this database's name, the id of a process that has
    // ended, and at most one of SQLite's own suffixes. A live id, a malformed or missing one,
    // another suffix or another database's name all keep the file.
    const std::vector<Case> cases = {
        {draft, true},
        {draft + "-journal", true},
        {draft + "-wal", true},
        {draft + "-shm", true},
        {alive, false},  // an import that still runs
        {alive + "-wal", false},
        {draft + "-backup", false},  // not a name an import makes
        {"cells.sqlite.new-12x", false},
        {"cells.sqlite.new-", false},
        {"other.sqlite.new-" + std::to_string(killed), false},
    };
    for (const Case& c : cases) {
        // The killed import's real draft is kept as it is; only names not yet there get a dummy
        // file.
        if (!fs::exists(dir.file(c.name))) {
            (void)dir.write(c.name, "x");
        }
    }
    importThroughTarget(path, dump(4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(dir.file(c.name)), !c.removed);
    }
    EXPECT_EQ(cellsIn(path), 4);
}

TEST(DatabaseFilesTest, AKilledImportLeavesTheOldDatabaseWholeAndNoHalfNewOne) {
    const TempDir dir;
    const std::string path = dir.file("cells.sqlite");
    importThroughTarget(path, dump(3));
    // An import into a database writes in place, batch by batch: kill one that builds a
    // new file beside it, then check the old one, and that the next import completes.
    const pid_t killed = killedImport(dir.file("fresh.sqlite"));
    // Without a killed child the later checks would prove nothing, so the test stops here.
    ASSERT_GT(killed, 0);
    EXPECT_EQ(cellsIn(path), 3);
    EXPECT_EQ(cellsIn(dir.file("fresh.sqlite")), -1) << "no half database appears";
    // The next import to the same path must neither fail on the leftover draft nor take in its 50
    // cells: the count is exactly the 2 from this dump.
    importThroughTarget(dir.file("fresh.sqlite"), dump(2));
    EXPECT_EQ(cellsIn(dir.file("fresh.sqlite")), 2);
    for (const std::string& name : filesIn(dir.file(""))) {
        EXPECT_EQ(name.find(".new-"), std::string::npos) << name << ": the draft is gone";
    }
}

}  // namespace
}  // namespace cellspot::celldb

namespace cellspot::celldb {
namespace {

// Opening a file that isn't SQLite must throw an error that names the path and says what was
// expected, instead of giving an empty result as a missing file does.
TEST(DatabaseFileErrorTest, AFileThatIsNoDatabaseIsNamedWithWhatWasExpected) {
    const testing_support::TempDir dir;
    struct Case {
        const char* name;
        std::string content;
    };
    // One content is longer than SQLite's 100-byte file header and the other, at 24 bytes,
    // shorter, so both a wrong header and a truncated one are covered.
    for (const Case& c : std::vector<Case>{{"text", std::string(4096, 'x')},
                                           {"a CSV dump", "radio,mcc,net\nGSM,460,0\n"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("not-a-database.sqlite", c.content);
        try {
            (void)CellDatabase::openForLookup(path);
            // Reached only when nothing was thrown; without it, a successful open would let the
            // test pass.
            ADD_FAILURE() << "opened";
        } catch (const std::exception& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find("expected a CellSpot cell database"), std::string::npos)
                << message;
        }
    }
}

}  // namespace
}  // namespace cellspot::celldb
