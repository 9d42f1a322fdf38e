// The tally of submissions kept in the cell database: added up across batches and runs,
// and read as none from a database made before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "celldb/cell_database.h"
#include "celldb/sqlite.h"
#include "celldb/submission_tally.h"
#include "tests/celldb/temp_dir.h"

namespace cellspot::celldb {
namespace {

using testing_support::TempDir;

constexpr std::int64_t kMorning = 1'797'296'400;  // 2026-12-15 01:00 UTC
const std::string kSeconds = "timestamp in seconds, not milliseconds";
const std::string kRadio = "unknown radio type";

// Adds one batch in a transaction of its own, as addSubmissionTally is called between its start
// and the commit. Calling it again adds to what is stored and does not replace it.
void store(Connection& connection, const SubmissionTally& tally) {
    Transaction transaction(connection);
    addSubmissionTally(connection, tally);
    transaction.commit();
}

// A tally is a count with first and last time for what was taken, then the same per reason for
// what was dropped. Counts add up while the times widen to the earliest and latest seen: 5 and 2
// taken give 7, from kMorning to kMorning + 60. The reasons are counted apart, so a new one joins
// with its own times.
TEST(SubmissionTally, BatchesAddUpAndWidenTheirTimes) {
    struct Case {
        std::string why;
        std::vector<SubmissionTally> batches;
        SubmissionTally expected;
    };
    const std::vector<Case> cases = {
        {"nothing ever counted", {}, {}},
        {"an empty batch makes no row", {SubmissionTally{}}, {}},
        {"one batch",
         {{{5, kMorning, kMorning}, {{kSeconds, {3, kMorning, kMorning}}}}},
         {{5, kMorning, kMorning}, {{kSeconds, {3, kMorning, kMorning}}}}},
        {"a later batch adds to the counts and moves the last time",
         {{{5, kMorning, kMorning}, {{kSeconds, {3, kMorning, kMorning}}}},
          {{2, kMorning + 60, kMorning + 60},
           {{kSeconds, {1, kMorning + 60, kMorning + 60}},
            {kRadio, {4, kMorning + 90, kMorning + 90}}}}},
         {{7, kMorning, kMorning + 60},
          {{kSeconds, {4, kMorning, kMorning + 60}}, {kRadio, {4, kMorning + 90, kMorning + 90}}}}},
        {"a batch counted late keeps the first time the earliest",
         {{{}, {{kRadio, {1, kMorning + 90, kMorning + 90}}}},
          {{}, {{kRadio, {2, kMorning, kMorning}}}}},
         {{}, {{kRadio, {3, kMorning, kMorning + 90}}}}},
        {"drops alone, nothing taken",
         {{{}, {{kRadio, {1, kMorning, kMorning}}}}},
         {{}, {{kRadio, {1, kMorning, kMorning}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new folder for each case, since counts left in a shared file would add to the next
        // case.
        const TempDir dir;
        auto database = CellDatabase::openForImport(dir.file("cells.sqlite"));
        for (const SubmissionTally& batch : c.batches) {
            store(database.connection(), batch);
        }
        EXPECT_EQ(readSubmissionTally(database.connection()), c.expected);
        // The same batches are added up in memory as well. Both ways must reach the same totals,
        // so a change to the rule for counts or times in one has to be made in the other.
        SubmissionTally inMemory;
        for (const SubmissionTally& batch : c.batches) {
            inMemory.add(batch);
        }
        EXPECT_EQ(inMemory, c.expected);
    }
}

// Follows one file through three connections: one that creates it without a tally, one that reads
// it and one that counts into it.
TEST(SubmissionTally, ADatabaseWithoutTheTableReadsAsNone) {
    const TempDir dir;
    const std::string path = dir.file("cells.sqlite");
    {
        // A database as an earlier version left it: its schema, no tally.
        auto database = CellDatabase::openForImport(path);
        // Confirms the starting point: opening for import does not make the tally table by itself,
        // so the next read really meets a database without it.
        ASSERT_FALSE(hasTable(database.connection(), "submission_tally"));
    }
    const auto database = CellDatabase::openForLookup(path);
    ASSERT_TRUE(database);
    EXPECT_TRUE(readSubmissionTally(database->connection()).empty());
    // Counting into it makes the table, and the rest of the database is left as it was.
    auto writing = CellDatabase::openForImport(path);
    // Nothing was taken in this batch, just one drop, and that is enough to create the table.
    store(writing.connection(), {{}, {{kRadio, {1, kMorning, kMorning}}}});
    // Read through the connection opened before the table existed, so the missing table must be
    // looked for anew at this read and not remembered from the first.
    EXPECT_EQ(readSubmissionTally(database->connection()).dropped.at(kRadio).count, 1U);
}

TEST(SubmissionTally, AnOutcomeOfALaterVersionIsLeftOut) {
    const TempDir dir;
    auto database = CellDatabase::openForImport(dir.file("cells.sqlite"));
    // This has to come before the raw insert, because storing a tally is what creates the table.
    store(database.connection(), {{2, kMorning, kMorning}, {}});
    database.connection().execute(
        "INSERT INTO submission_tally VALUES ('refused', 'database at its cap', 9, 0, 0)");
    // The extra row has an outcome that is neither taken nor dropped. Its count of 9 must be
    // skipped: adding it to taken would give 11, and listing it as dropped would make that map
    // non-empty.
    const SubmissionTally read = readSubmissionTally(database.connection());
    EXPECT_EQ(read.taken.count, 2U);
    EXPECT_TRUE(read.dropped.empty());
}

}  // namespace
}  // namespace cellspot::celldb
