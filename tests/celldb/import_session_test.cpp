// An import into an existing database is kept whole or not at all: one that throws or is
// killed part way leaves the database answering exactly as before, and a reader beside it
// sees the old cells until the import commits, then all of the new ones at once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "celldb/cell_database.h"
#include "celldb/import_session.h"
#include "celldb/importer.h"
#include "temp_dir.h"

namespace cellspot::celldb {
namespace {

using testing_support::kHeader;
using testing_support::TempDir;

// Cells firstCell.. of one area, all updated at the time given.
std::string dump(int cells, int firstCell, int updated) {
    std::string text = kHeader;
    for (int cell = firstCell; cell < firstCell + cells; ++cell) {
        text += "LTE,460,0," + std::to_string(4000 + cell % 7) + "," + std::to_string(cell) +
                ",,120." + std::to_string(cell % 1000) + ",30.2,1000,5,1,1600000000," +
                std::to_string(updated) + ",0\n";
    }
    return text;
}

// Everything a lookup or status could answer from, as text: cells, sources, areas.
std::string contentOf(const std::string& path) {
    auto database = CellDatabase::openForLookup(path);
    if (!database) {
        return "no database";
    }
    constexpr const char* kQueries[] = {
        "SELECT count(*) || ' ' || group_concat(c, ';') FROM (SELECT mcc || ',' || mnc || ',' || "
        "area || ',' || cell || ',' || radio || ',' || lon || ',' || lat || ',' || range || ',' "
        "|| samples || ',' || updated || ',' || source_id AS c FROM cells ORDER BY mcc, mnc, "
        "area, cell, radio)",
        "SELECT group_concat(s, ';') FROM (SELECT id || ',' || name AS s FROM sources ORDER BY "
        "id)",
        "SELECT group_concat(a, ';') FROM (SELECT area || ',' || radio || ',' || cells AS a "
        "FROM area_summaries ORDER BY mcc, mnc, area, radio)",
        "SELECT count(*) FROM sqlite_schema WHERE type = 'index'",
    };
    std::string text;
    for (const char* query : kQueries) {
        Statement statement(database->connection(), query);
        statement.step();
        text += statement.text(0) + '\n';
    }
    return text;
}

std::int64_t cellsIn(CellDatabase& database) {
    Statement count(database.connection(), "SELECT count(*) FROM cells");
    count.step();
    return count.integer(0);
}

constexpr int kNewRows = 40'000;  // the progress is told every 16 384 rows written

// Imports a dump of kNewRows new cells and newer rows of the known ones in small batches,
// calling whileWriting once rows are being written; the session is completed only if
// whileWriting returns.
void importInSession(const std::string& path, const std::string& file,
                     const std::function<void()>& whileWriting) {
    ImportSession session(path);
    ImportOptions options;
    options.batchRows = 1'000;  // many batches would be committed if each were kept
    options.progress = [&](const ImportProgress& progress) {
        if (progress.rowsWritten > 0) {
            whileWriting();
        }
    };
    (void)importDumps(session.database(), {file}, options);
    session.complete();
}

TEST(ImportSessionTest, AnImportStoppedPartWayLeavesTheDatabaseAsItWas) {
    struct Case {
        const char* why;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"an error thrown while rows are written",
         [] { throw std::runtime_error("the row stream broke"); }},
        {"the process killed while rows are written", [] { ::kill(::getpid(), SIGKILL); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        const std::string path = dir.file("cells.sqlite");
        {
            ImportSession first(path);
            (void)importText(first.database(), "known.csv", dump(50, 1, 1700000000));
            first.complete();
        }
        const std::string before = contentOf(path);
        const std::string file = dir.write("next.csv", dump(kNewRows, 1, 1700000500));
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                importInSession(path, file, c.stop);
            } catch (const std::runtime_error&) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the import stopped";
        EXPECT_EQ(contentOf(path), before);
    }
}

TEST(ImportSessionTest, AReaderSeesTheOldCellsUntilTheImportCommits) {
    const TempDir dir;
    const std::string path = dir.file("cells.sqlite");
    {
        ImportSession first(path);
        (void)importText(first.database(), "known.csv", dump(50, 1, 1700000000));
        first.complete();
    }
    auto reader = CellDatabase::openForLookup(path);
    ASSERT_TRUE(reader);
    std::int64_t seenWhileWriting = -1;
    importInSession(path, dir.write("next.csv", dump(kNewRows, 1, 1700000500)),
                    [&] { seenWhileWriting = cellsIn(*reader); });
    EXPECT_EQ(seenWhileWriting, 50);
    EXPECT_EQ(cellsIn(*reader), kNewRows);
}

TEST(ImportSessionTest, AFirstImportIsMadeWholeBesideThePath) {
    const TempDir dir;
    const std::string path = dir.file("cells.sqlite");
    {
        ImportSession session(path);
        EXPECT_TRUE(session.buildsNewFile());
        (void)importText(session.database(), "known.csv", dump(5, 1, 1700000000));
        EXPECT_EQ(contentOf(path), "no database") << "nothing at the path before it is whole";
    }
    EXPECT_EQ(contentOf(path), "no database") << "one never completed leaves no file";
    {
        ImportSession session(path);
        (void)importText(session.database(), "known.csv", dump(5, 1, 1700000000));
        session.complete();
    }
    auto database = CellDatabase::openForLookup(path);
    ASSERT_TRUE(database);
    EXPECT_EQ(cellsIn(*database), 5);
}

}  // namespace
}  // namespace cellspot::celldb
