/*
 * Writes small cell dumps into a temporary directory, imports them with importDumps, and checks
 * both the counts in the returned report and what the database then answers. The fixture gives a
 * test an empty database beside its files, while tests that compare several imports open a
 * database of their own for each one. Results are read back through CellLookup, or with plain SQL
 * where whole tables matter. Two tests fork: one to read as another user, one to be killed while
 * rows are being written. Exact counts and line numbers follow from the rows each test builds, so
 * changing an input means working them out again.
 */
#include "celldb/importer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>

#include "celldb/cell_lookup.h"
#include "celldb/row_sorter.h"
#include "temp_dir.h"

namespace cellspot::celldb {
namespace {

using testing_support::kHeader;
using testing_support::TempDir;

// The fields left fixed are mcc 460, latitude 30.2, 5 samples and created 1500000000, so two rows
// with the same radio, net, area and cell share a key and differ in the arguments alone.
// std::to_string writes a double with six decimals, so a longitude needing more digits would not
// come back equal.
std::string row(const std::string& radio, int net, int area, long long cell, long long updated,
                double lon = 120.1, int range = 1000) {
    return radio + ",460," + std::to_string(net) + "," + std::to_string(area) + "," +
           std::to_string(cell) + ",," + std::to_string(lon) + ",30.2," + std::to_string(range) +
           ",5,1,1500000000," + std::to_string(updated) + ",0\n";
}

// A dump of cells rows in one LTE area, each row a second newer than the one before.
std::string lteDump(int cells) {
    std::string text = kHeader;
    for (int cell = 0; cell < cells; ++cell) {
        // The cell number is the loop index, so no key repeats and each row read whole adds a cell
        // of its own.
        text += row("LTE", 0, 7, cell, 1600000000 + cell);
    }
    return text;
}

// A gzip file of 5000 rows cut in half.
std::string writeCutGzip(const TempDir& dir, const std::string& name) {
    const std::string file = dir.writeGzip(name, lteDump(5000));
    // Half of the compressed bytes still unpack to a run of whole rows, then usually part of one,
    // but the end of the stream and its check sum are gone. How many rows survive depends on the
    // compression, so tests can only bound the number.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    return file;
}

// Every cell as text, in key order, to compare whole databases.
std::string contents(CellDatabase& database) {
    // The ORDER BY covers the whole key, so two databases filled in a different order give the
    // same text. source_id is among the columns: a re-import that gave a source a new id would
    // show as a difference even if the cells were equal. The loop below must run over as many
    // columns as are selected here.
    Statement select(database.connection(),
                     "SELECT mcc, mnc, area, cell, radio, lon, lat, range, samples, created, "
                     "updated, source_id FROM cells ORDER BY mcc, mnc, area, cell, radio");
    std::string text;
    while (select.step()) {
        for (int column = 0; column < 12; ++column) {
            text += select.text(column) + (column == 11 ? "\n" : ",");
        }
    }
    return text;
}

std::int64_t countCells(CellDatabase& database) {
    Statement count(database.connection(), "SELECT count(*) FROM cells");
    count.step();
    return count.integer(0);
}

class ImporterTest : public testing::Test {
  protected:
    TempDir dir;
    // Must stay below dir: members are initialised in the order declared and destroyed in reverse,
    // so the path comes from a finished TempDir and the database is closed before the directory
    // object goes.
    CellDatabase database = CellDatabase::openForImport(dir.file("db/cells.sqlite"));
};

TEST_F(ImporterTest, ImportsPlainCrlfAndGzipFiles) {
    const std::string body =
        row("GSM", 0, 4321, 1, 1600000000) + row("LTE", 0, 22801, 2, 1600000000);
    std::string crlf = kHeader + row("UMTS", 1, 41001, 3, 1600000000);
    // Puts a carriage return before the row's final newline; the next line does the same at the
    // end of the header, so both lines of the file end in CRLF. This relies on kHeader ending in a
    // newline.
    crlf.insert(crlf.size() - 1, "\r");
    crlf.insert(kHeader.size() - 1, "\r");
    const ImportReport report = importDumps(
        database,
        {dir.write("plain.csv", kHeader + body), dir.write("crlf.csv", crlf),
         dir.writeGzip("packed.csv.gz", kHeader + row("CDMA", 13824, 1, 1001, 1600000000))});
    EXPECT_EQ(report.rowsRead, 4U);
    EXPECT_EQ(report.kept, 4U);
    EXPECT_EQ(report.malformed, 0U);
    EXPECT_TRUE(report.fileErrors.empty());
    EXPECT_EQ(countCells(database), 4);

    CellLookup lookup(database);
    // The key names no radio, yet the CDMA cell is found from its four numbers.
    const LookupResult found = lookup.find({460, 13824, 1, 1001});
    ASSERT_EQ(found.cells.size(), 1U);
    EXPECT_EQ(found.cells[0].source, "packed.csv.gz");
}

TEST_F(ImporterTest, MalformedRowsAreCountedWithoutLosingNeighbours) {
    const std::string text =
        kHeader + row("GSM", 0, 1, 1, 1600000000) + "garbage\n" + row("GSM", 0, 1, 2, 1600000000) +
        "GSM,460,0,1\n" + row("GSM", 0, 1, 3, 1600000000) + "GSM,460,0,1,4,,999,30,1,1,1,1,1,0\n" +
        row("GSM", 0, 1, 5, 1600000000);
    const ImportReport report = importDumps(database, {dir.write("dump.csv", text)});
    EXPECT_EQ(report.rowsRead, 7U);
    EXPECT_EQ(report.kept, 4U);
    EXPECT_EQ(report.malformed, 3U);
    ASSERT_EQ(report.firstMalformed.size(), 3U);
    EXPECT_EQ(report.firstMalformed[0].line, 3U);
    EXPECT_EQ(report.firstMalformed[1].line, 5U);
    EXPECT_EQ(report.firstMalformed[2].line, 7U);
    EXPECT_EQ(report.firstMalformed[2].reason, "bad lon \"999\"");
    EXPECT_EQ(report.firstMalformed[0].file, "dump.csv");
}

TEST_F(ImporterTest, ReimportLeavesTheSameDatabaseAndNewerRowsWin) {
    const std::string first = dir.write("a.csv", kHeader + row("GSM", 0, 1, 1, 1600000000, 120.1) +
                                                     row("GSM", 0, 1, 2, 1600000000, 120.2));
    (void)importDumps(database, {first});
    const std::string before = contents(database);
    const ImportReport again = importDumps(database, {first});
    // A row whose time equals the stored one changes nothing and is counted as unchanged, which is
    // what makes importing the same file twice harmless.
    EXPECT_EQ(again.kept, 0U);
    EXPECT_EQ(again.unchanged, 2U);
    EXPECT_EQ(contents(database), before);

    const std::string update =
        dir.write("b.csv", kHeader + row("GSM", 0, 1, 1, 1700000000, 121.0) +  // newer: replaces
                               row("GSM", 0, 1, 2, 1500000000, 99.0));         // older: ignored
    const ImportReport mixed = importDumps(database, {update});
    EXPECT_EQ(mixed.replaced, 1U);
    EXPECT_EQ(mixed.unchanged, 1U);
    CellLookup lookup(database);
    EXPECT_DOUBLE_EQ(lookup.find({460, 0, 1, 1}).cells.at(0).row.lon, 121.0);
    // The source moves with the row that won: cell 1 is now credited to b.csv, while cell 2 keeps
    // the longitude it had from a.csv.
    EXPECT_EQ(lookup.find({460, 0, 1, 1}).cells.at(0).source, "b.csv");
    EXPECT_DOUBLE_EQ(lookup.find({460, 0, 1, 2}).cells.at(0).row.lon, 120.2);
}

TEST_F(ImporterTest, MccFilterCountsWhatItDrops) {
    const std::string text = kHeader + row("GSM", 0, 1, 1, 1) +
                             "GSM,262,1,1,1,,13.4,52.5,100,1,1,1,1,0\n" + row("GSM", 0, 1, 2, 1);
    ImportOptions options;
    // The row of country 262 is well formed, so it is counted as filtered and not as malformed.
    options.mccs = {460};
    const ImportReport report = importDumps(database, {dir.write("mixed.csv", text)}, options);
    EXPECT_EQ(report.kept, 2U);
    EXPECT_EQ(report.filtered, 1U);
}

TEST_F(ImporterTest, TruncatedGzipKeepsWhatWasReadAndSaysSo) {
    const std::string whole = writeCutGzip(dir, "whole.csv.gz");
    const ImportReport report =
        importDumps(database, {whole, dir.write("next.csv", kHeader + row("GSM", 0, 1, 1, 1))});
    ASSERT_EQ(report.fileErrors.size(), 1U);
    EXPECT_NE(report.fileErrors[0].find("whole.csv.gz"), std::string::npos) << report.fileErrors[0];
    // The bounds are loose because the cut falls at a compressed byte and not at a known row. They
    // still show that rows before the cut were kept and that the file was not taken as complete.
    EXPECT_GT(report.kept, 100U);
    EXPECT_LT(report.kept, 5000U);
    EXPECT_EQ(report.malformed, 0U) << "the cut-off last line is not counted as a row";
    CellLookup lookup(database);
    EXPECT_EQ(lookup.find({460, 0, 1, 1}).cells.size(), 1U) << "later files still import";
}

TEST_F(ImporterTest, WholeFilesOnlyKeepsNothingOfACutOrHeaderlessFile) {
    const std::string cut = writeCutGzip(dir, "cut.csv.gz");
    // The row itself is valid; the file is refused because its first line is not the header.
    const std::string headerless = dir.write("headerless.csv", row("GSM", 0, 1, 1, 1));
    ImportOptions options;
    options.wholeFilesOnly = true;
    const ImportReport report = importDumps(database, {cut, headerless}, options);
    // Errors come in the order the files were given, so index 0 is the cut file and index 1 the
    // headerless one.
    ASSERT_EQ(report.fileErrors.size(), 2U);
    EXPECT_NE(report.fileErrors[0].find("none of its"), std::string::npos) << report.fileErrors[0];
    EXPECT_NE(report.fileErrors[1].find("not a cell dump"), std::string::npos);
    EXPECT_EQ(report.kept, 0U);
    EXPECT_EQ(countCells(database), 0);
}

TEST_F(ImporterTest, SourcesKeepTheirCreditAndTheDayOfTheirData) {
    const std::string country = dir.write(
        "460.csv", kHeader + row("LTE", 0, 7, 1, 1700000000) + row("LTE", 0, 7, 2, 1700090000));
    ImportReport report = importDumps(database, {country});
    // 1700000000 is 2023-11-14 22:13:20 UTC, and the second row, 90,000 seconds or 25 hours later,
    // falls on 2023-11-15. The newest row of the file gives the day.
    EXPECT_EQ(report.newestDay, "2023-11-15");
    ImportOptions options;
    options.credit = DataCredit{"OpenCellID", "CC BY-SA 4.0"};
    options.dataDay = "2026-12-01";
    const std::string diff = dir.write("diff.csv", kHeader + row("GSM", 0, 7, 3, 1700000000));
    report = importDumps(database, {diff}, options);
    CellLookup lookup(database);
    const auto first = lookup.find({460, 0, 7, 2}).cells.at(0);
    EXPECT_EQ(first.credit.provider, "") << "460.csv is no name OpenCellID gives its files";
    EXPECT_EQ(first.dataDay, "2023-11-15");
    const auto second = lookup.find({460, 0, 7, 3}).cells.at(0);
    EXPECT_EQ(creditLine(second.credit), "OpenCellID, CC BY-SA 4.0");
    // The day set in the options wins over the one in the data, which would have been 2023-11-14.
    EXPECT_EQ(second.dataDay, "2026-12-01");
}

TEST_F(ImporterTest, AFileFromBeforeCreditsIsReadAndThenUpgraded) {
    const std::string path = dir.file("old.sqlite");
    {
        auto old = CellDatabase::openForImport(path);
        (void)importDumps(
            old, {dir.write("cell_towers.csv", kHeader + row("LTE", 0, 7, 1, 1700000000))});
        // Takes the tables back to an older layout by removing what later ones added and lowering
        // user_version, which tells the opening code how old the file is. The enclosing block
        // closes this connection before the file is opened again.
        old.connection().execute(
            "ALTER TABLE sources DROP COLUMN provider; ALTER TABLE sources DROP COLUMN licence; "
            "ALTER TABLE sources DROP COLUMN data_day; DROP TABLE updates; "
            "PRAGMA user_version = 2");
    }
    auto readOnly = CellDatabase::openForLookup(path);
    ASSERT_TRUE(readOnly);
    // Opening for lookup leaves the old layout as it is, so lookups have to work without the
    // credit columns; opening for import below is what adds them.
    EXPECT_FALSE(readOnly->hasCredits());
    const auto hit = CellLookup(*readOnly).find({460, 0, 7, 1}).cells.at(0);
    EXPECT_EQ(hit.credit.provider, "OpenCellID") << "told by the file name";
    EXPECT_EQ(hit.dataDay, "");
    auto upgraded = CellDatabase::openForImport(path);
    EXPECT_TRUE(upgraded.hasCredits());
    EXPECT_EQ(CellLookup(upgraded).find({460, 0, 7, 1}).cells.size(), 1U);
}

// The area estimate for an unknown cell, as the summaries give it and as its cells do.
TEST_F(ImporterTest, AreaSummariesFollowEveryImportAndAreMadeForOlderFiles) {
    const auto estimate = [](const CellDatabase& db) {
        // Cell 999 is in none of the dumps, so find has no exact hit to give and answers with the
        // estimate for area 7.
        return CellLookup(db).find({460, 0, 7, 999}).area;
    };
    (void)importDumps(database,
                      {dir.write("a.csv", kHeader + row("GSM", 0, 7, 1, 1700000000, 120.0) +
                                              row("GSM", 0, 7, 2, 1700000000, 120.2) +
                                              row("LTE", 0, 8, 1, 1700000000))});
    auto first = estimate(database);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cellCount, 2);
    EXPECT_NEAR(first->centre.lon, 120.1, 1e-9);
    // The two GSM cells lie 0.1 degrees of longitude either side of the centre at latitude 30.2.
    // One degree is about 111.3 km at the equator, so each is 0.1 x 111.3 x cos 30.2, or about
    // 9.62 km, from the centre. The LTE cell in area 8 plays no part.
    EXPECT_NEAR(first->spreadMetres, 9'620, 50);
    (void)importDumps(database,
                      {dir.write("b.csv", kHeader + row("UMTS", 0, 7, 3, 1700000000, 120.4))});
    auto second = estimate(database);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cellCount, 2) << "a later import of another radio keeps its own estimate";
    EXPECT_NEAR(second->centre.lon, 120.1, 1e-9);
    EXPECT_EQ(second->radios, (std::vector<std::string>{"GSM"}));
    // Naming the radio in the key selects the estimate made from that radio's cells, here the
    // single UMTS cell.
    const auto umts = CellLookup(database).find({460, 0, 7, 999, "UMTS"}).area;
    ASSERT_TRUE(umts);
    EXPECT_EQ(umts->cellCount, 1);
    EXPECT_NEAR(umts->centre.lon, 120.4, 1e-9);

    // Without the summaries (an older file), lookups read the cells; an import adds them.
    database.connection().execute("DROP TABLE area_summaries; PRAGMA user_version = 4");
    const std::string path = dir.file("db/cells.sqlite");
    auto older = CellDatabase::openForLookup(path);
    ASSERT_TRUE(older);
    auto fromCells = estimate(*older);
    ASSERT_TRUE(fromCells);
    EXPECT_EQ(fromCells->cellCount, 2);
    // Both ways of getting the estimate, from stored summaries and from the cells themselves, must
    // agree, or an answer would change when a file is upgraded.
    EXPECT_NEAR(fromCells->spreadMetres, second->spreadMetres, 1e-6);
    auto upgraded = CellDatabase::openForImport(path);
    ASSERT_TRUE(hasTable(upgraded.connection(), "area_summaries"));
    auto summarised = estimate(upgraded);
    ASSERT_TRUE(summarised);
    EXPECT_EQ(summarised->cellCount, 2);
    EXPECT_NEAR(summarised->centre.lat, fromCells->centre.lat, 1e-9);
}

// What a user who may not write the replica finds in it: 0 for the cell, else why not.
int lookupAsReader(const std::string& path) {
    // The result becomes the exit status of a forked child, so exceptions are turned into a number
    // here instead of leaving through the test framework's copy in that child. 1 stands for no
    // database or not exactly one cell, 2 for an exception.
    try {
        auto replica = CellDatabase::openForLookup(path);
        return replica && CellLookup(*replica).find({460, 0, 7, 1}).cells.size() == 1 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}

TEST_F(ImporterTest, AReadOnlyReplicaIsReadByAUserWhoMayNotWriteIt) {
    (void)importDumps(database, {dir.write("a.csv", kHeader + row("LTE", 0, 7, 1, 1700000000))});
    // Moves what is still in the write-ahead log into the main file. The fixture's connection is
    // open and just the main file is copied below, so rows left in the log would be missing from
    // the replica.
    database.connection().execute(
        "PRAGMA wal_checkpoint(TRUNCATE)");  // as a closed import leaves it
    const std::filesystem::path folder = dir.file("replica");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(dir.file("db/cells.sqlite"), folder / "cells.sqlite");
    std::filesystem::permissions(folder / "cells.sqlite", std::filesystem::perms(0444));
    // With the folder read-only as well, the reader cannot create SQLite's side files next to the
    // database. The parent directory is opened up on the next line so that another user can reach
    // the folder at all.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    std::filesystem::permissions(dir.file(""), std::filesystem::perms(0755));
    const pid_t reader = fork();
    if (reader == 0) {
        // Root may write anything: the replica is read as another user would.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        // _exit ends the child without running destructors or exit handlers, so the fixture is
        // torn down by the parent alone.
        _exit(lookupAsReader((folder / "cells.sqlite").string()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Gives back write permission on the folder, without which an ordinary user could not delete
    // the file in it when the directory is cleaned up.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

TEST(DataCredit, FileNamesTellTheProvider) {
    // The whole name has to fit a known pattern: 460.csv.gz is recognised, but a missing .gz or a
    // leading x leaves the credit empty, and creditLine turns an empty credit into an empty
    // string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cell_towers.csv.gz", "OpenCellID, CC BY-SA 4.0"},
        {"460.csv.gz", "OpenCellID, CC BY-SA 4.0"},
        {"OCID-diff-cell-export-2026-12-01-T000000.csv.gz", "OpenCellID, CC BY-SA 4.0"},
        {"MLS-full-cell-export-2024-03-01T000000.csv.gz",
         "Mozilla Location Service, CC0 1.0 (public domain)"},
        {"sample-data-cells.csv", "SAMPLE DATA, made up, not real cells"},
        {"460.csv", ""},  // not how OpenCellID names a file
        {"x460.csv.gz", ""},
        {"my-drive-test.csv", ""},
    };
    for (const auto& [name, credit] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(creditLine(creditForFileName(name)), credit);
    }
}

TEST(DataCredit, DaysSinceCountsWholeUtcDays) {
    constexpr long long kNoon20261213 = 1797163200;  // 2026-12-13 12:00 UTC
    // Noon is 12 hours into the day, and the half day is dropped: the same date gives 0, and
    // 2026-11-13 gives 30 rather than 30.5.
    EXPECT_EQ(daysSince("2026-12-13", kNoon20261213), 0);
    EXPECT_EQ(daysSince("2026-11-13", kNoon20261213), 30);
    EXPECT_EQ(daysSince("2025-12-13", kNoon20261213), 365);
    // In turn: no text, a month that does not exist, a day February lacks, a two-digit year, and a
    // character after a complete date. Each gives no value instead of a number.
    for (const char* bad : {"", "2026-13-01", "2026-02-30", "26-12-13", "2026-12-13x"}) {
        EXPECT_FALSE(daysSince(bad, kNoon20261213)) << bad;
    }
}

TEST_F(ImporterTest, MissingFileIsReportedAndOthersGoOn) {
    const ImportReport report = importDumps(
        database, {dir.file("absent.csv"), dir.write("ok.csv", kHeader + row("GSM", 0, 1, 1, 1))});
    ASSERT_EQ(report.fileErrors.size(), 1U);
    EXPECT_NE(report.fileErrors[0].find("absent.csv"), std::string::npos);
    EXPECT_EQ(report.kept, 1U);
}

TEST_F(ImporterTest, SortedWritingKeepsTheInputOrderSemantics) {
    // Shuffled rows with repeated keys: the newest row of a key wins, and among rows of the
    // same time the first one read, whether the rows were sorted in memory or in runs
    // spilled to disk.
    std::string text = kHeader;
    std::string expected;
    constexpr int kCells = 12'000;
    for (int i = 0; i < kCells; ++i) {
        // 7919 shares no factor with 12,000, so i * 7919 modulo kCells visits each cell exactly
        // once in scattered order: 0, 7919, 3838 and so on.
        const long long cell = (i * 7'919LL) % kCells;
        text += row("LTE", 0, 5, cell, 1600000000, 120.0 + static_cast<double>(cell) / 1e5);
    }
    for (int i = 0; i < kCells; i += 3) {
        text += row("LTE", 0, 5, i, 1700000000, 99.0);  // newer: replaces
        text += row("LTE", 0, 5, i, 1700000000, 98.0);  // same time: unchanged
        text += row("LTE", 0, 5, i, 1500000000, 97.0);  // older: unchanged
    }
    const std::string file = dir.write("shuffled.csv", text);
    const auto importWith = [&](std::size_t memoryBytes, const std::string& name) {
        CellDatabase own = CellDatabase::openForImport(dir.file(name));
        ImportOptions options;
        options.memoryBytes = memoryBytes;
        options.batchRows = 1000;
        const ImportReport report = importDumps(own, {file}, options);
        // Spilling must happen in the small-memory run and not in the other; otherwise both calls
        // would take the same path and comparing their contents would prove nothing.
        EXPECT_EQ(report.peakSpillBytes > 0, memoryBytes == 1);
        // 24,000 rows are read: 12,000 first rows, then three more for each of 4,000 cells. These
        // count as 12,000 kept, 4,000 replaced by the 99.0 rows, and 8,000 unchanged for the 98.0
        // and 97.0 rows.
        EXPECT_EQ(report.kept, static_cast<std::uint64_t>(kCells));
        EXPECT_EQ(report.replaced, static_cast<std::uint64_t>(kCells / 3));
        EXPECT_EQ(report.unchanged, static_cast<std::uint64_t>(2 * kCells / 3));
        return contents(own);
    };
    const std::string inMemory = importWith(kDefaultImportMemory, "memory.sqlite");
    const std::string spilled = importWith(1, "spilled.sqlite");  // runs of 4096 rows
    EXPECT_EQ(inMemory, spilled);
    CellDatabase check = CellDatabase::openForImport(dir.file("memory.sqlite"));
    CellLookup lookup(check);
    // Cell 3 is a multiple of 3 and so got the newer rows, of which the first read, 99.0, wins
    // over 98.0. Cell 4 did not and keeps 120 + 4 / 100,000.
    EXPECT_DOUBLE_EQ(lookup.find({460, 0, 5, 3}).cells.at(0).row.lon, 99.0);
    EXPECT_DOUBLE_EQ(lookup.find({460, 0, 5, 4}).cells.at(0).row.lon, 120.00004);
}

TEST_F(ImporterTest, RepeatedRowsSpillNoMoreThanTheirDistinctRows) {
    // A small file of few distinct rows repeated many times: the sort holds each key once,
    // so its temporary files stay near the distinct rows, not the rows read.
    struct Case {
        const char* what;
        int distinct;
        int repeats;
        std::uint64_t maxSpillBytes;
    };
    // The size of one run holding each of the 3000 distinct rows once. The second case reads
    // 900,000 rows, 300 times this much, so its limit is counted in runs of distinct rows. One
    // distinct row does not fill the memory, so the first case may spill nothing.
    constexpr std::uint64_t kRun = 3000 * sizeof(PackedRow);
    const std::vector<Case> cases = {
        {"one row a million times", 1, 1'000'000, 0},
        {"3000 rows 300 times", 3000, 300, (RowSorter::kMaxRuns + 1) * kRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = kHeader;
        for (int i = 0; i < c.repeats; ++i) {
            for (int cell = 0; cell < c.distinct; ++cell) {
                text += row("LTE", 0, 7, cell, 1600000000);
            }
        }
        const std::string file = dir.writeGzip("repeated.csv.gz", text);
        text.clear();
        // A database for each case, since cells left by the first would turn kept rows of the
        // second into unchanged ones.
        CellDatabase own = CellDatabase::openForImport(dir.file(std::string(c.what) + ".sqlite"));
        ImportOptions options;
        options.memoryBytes = 1;  // the least: 4096 rows in memory
        const ImportReport report = importDumps(own, {file}, options);
        const auto rows = static_cast<std::uint64_t>(c.distinct) * c.repeats;
        EXPECT_EQ(report.rowsRead, rows);
        EXPECT_EQ(report.kept, static_cast<std::uint64_t>(c.distinct));
        EXPECT_EQ(report.unchanged, rows - c.distinct);
        EXPECT_LE(report.peakSpillBytes, c.maxSpillBytes);
        EXPECT_EQ(countCells(own), c.distinct);
    }
}

TEST_F(ImporterTest, HostileLinesAreMalformedAndTheImportGoesOn) {
    const std::string overLong(5'000'000, 'x');
    const std::string text =
        kHeader + row("GSM", 0, 1, 1, 1600000000) + overLong + "\n" +
        row("GSM", 0, 1, 2, 1600000000) +
        "GSM,460,0,1,3,,120.1,30.2,100,5,1,1500000000,9223372036854775807,0\n" +
        "GSM\x1B]0;owned\x07,460,0,1,4,,1,1,1,1,1,1,1,0\n" + row("GSM", 0, 1, 5, 1600000000) +
        overLong;  // last, no line break
    const ImportReport report = importDumps(database, {dir.writeGzip("hostile.csv.gz", text)});
    EXPECT_EQ(report.kept, 3U);
    EXPECT_EQ(report.malformed, 4U);
    ASSERT_EQ(report.firstMalformed.size(), 4U);
    // The bad lines are 3, 5, 6 and 8: the overlong line, the time at the top of the 64-bit range,
    // the radio with control characters, and the overlong line that ends the file without a
    // newline. The rows on 2, 4 and 7 are kept.
    EXPECT_EQ(report.firstMalformed[0].line, 3U);
    EXPECT_EQ(report.firstMalformed[0].reason, "line longer than 65536 bytes");
    EXPECT_EQ(report.firstMalformed[1].reason, "bad updated \"9223372036854775807\"");
    // Control characters are written out as \x1B and \x07 in the reason, so printing a report does
    // not send them to a terminal.
    EXPECT_EQ(report.firstMalformed[2].reason, "unknown radio \"GSM\\x1B]0;owned\\x07\"");
    EXPECT_EQ(report.firstMalformed[3].line, 8U);
    EXPECT_TRUE(report.fileErrors.empty());
}

TEST_F(ImporterTest, DamagedGzipKeepsNoneOfItsRows) {
    const std::string text = lteDump(3000);
    struct Case {
        const char* why;
        std::function<std::size_t(std::size_t)> position;  // of the changed byte, from the size
    };
    const std::vector<Case> cases = {
        {"check sum", [](std::size_t size) { return size - 8; }},
        {"stored length", [](std::size_t size) { return size - 2; }},
        {"compressed data", [](std::size_t size) { return size / 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string file = dir.writeGzip("damaged.csv.gz", text);
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        // XOR with a value other than zero changes the byte whatever it was.
        bytes[c.position(bytes.size())] ^= 0x5A;
        // The stream is a temporary, closed and flushed at the end of this statement, so the
        // import below reads the complete file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        CellDatabase own = CellDatabase::openForImport(dir.file(std::string(c.why) + ".sqlite"));
        const ImportReport report =
            importDumps(own, {file, dir.write("next.csv", kHeader + row("GSM", 0, 1, 1, 1))});
        EXPECT_EQ(report.kept, 1U) << "only the next file's row";
        // The damaged file's rows are either discarded or, where the changed byte garbled the
        // text, malformed; the 1 taken off is the good row of next.csv. Unlike a file cut short, a
        // damaged one loses its rows even without wholeFilesOnly.
        EXPECT_EQ(report.discarded + report.malformed, report.rowsRead - 1);
        ASSERT_EQ(report.fileErrors.size(), 1U);
        EXPECT_NE(report.fileErrors[0].find("damaged"), std::string::npos) << report.fileErrors[0];
        EXPECT_NE(report.fileErrors[0].find("none of its"), std::string::npos);
        EXPECT_EQ(countCells(own), 1);
    }
}

TEST_F(ImporterTest, RowsDatedPastTheNextDayOfTheImportsClockAreRefused) {
    const FixedClock clock(
        std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000)));
    ImportOptions options;
    // The options hold a pointer, so the clock has to outlive the import.
    options.clock = &clock;
    const ImportReport report =
        importDumps(database,
                    {dir.write("dated.csv", kHeader + row("GSM", 0, 1, 1, 1'600'000'000) +
                                                row("GSM", 0, 1, 2, 1'600'000'000 + 86'400) +
                                                row("GSM", 0, 1, 3, 1'600'000'000 + 86'401))},
                    options);
    EXPECT_EQ(report.kept, 2U);
    EXPECT_EQ(report.malformed, 1U);
    ASSERT_EQ(report.firstMalformed.size(), 1U);
    EXPECT_EQ(report.firstMalformed[0].line, 4U);
}

TEST_F(ImporterTest, SourceNamesAreStoredAsValidUtf8) {
    const ImportReport report =
        importDumps(database, {dir.write("dump\xD2\xC6.csv", kHeader + row("GSM", 0, 1, 1, 1))});
    EXPECT_EQ(report.kept, 1U);
    CellLookup lookup(database);
    // 0xD2 opens a two-byte sequence that 0xC6 cannot continue, and 0xC6 is followed by a dot, so
    // each byte is replaced by its own U+FFFD, stored as EF BF BD.
    EXPECT_EQ(lookup.find({460, 0, 1, 1}).cells.at(0).source, "dump\xEF\xBF\xBD\xEF\xBF\xBD.csv");
}

TEST_F(ImporterTest, AKilledImportKeepsWholeBatchesAndARerunCompletesIt) {
    constexpr int kCells = 300'000;
    std::string text = kHeader;
    for (int i = 0; i < kCells; ++i) {
        // The factor is a long long because 7919 x 299,999 is about 2.4 billion, more than a
        // 32-bit int holds. It shares no factor with 300,000, so each cell appears once.
        text += row("LTE", 0, 9, (i * 7'919LL) % kCells, 1600000000);
    }
    const std::string file = dir.write("big.csv", text);
    const std::string path = dir.file("db/cells.sqlite");
    constexpr std::size_t kBatch = 1000;
    const auto import = [&] {
        CellDatabase own = CellDatabase::openForImport(path);
        ImportOptions options;
        options.batchRows = kBatch;
        return importDumps(own, {file}, options);
    };
    const auto storedCells = [&path]() -> std::int64_t {
        const auto reader = CellDatabase::openForLookup(path);
        if (!reader) {
            return 0;
        }
        Statement count(reader->connection(), "SELECT count(*) FROM cells");
        count.step();
        return count.integer(0);
    };
    // Killed while it writes: the child says when rows are being written, mid-batch, and
    // waits there to be killed.
    std::array<int, 2> written{};
    ASSERT_EQ(pipe(written.data()), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens a connection of its own, as an SQLite connection must not be used across
        // a fork.
        CellDatabase own = CellDatabase::openForImport(path);
        ImportOptions options;
        options.batchRows = kBatch;
        options.progress = [&written](const ImportProgress& progress) {
            if (progress.rowsWritten > 0) {
                (void)::write(written[1], "w", 1);
                // pause returns after a handled signal, so the loop keeps the child here with its
                // batch open until SIGKILL, which cannot be caught and lets no destructor or
                // rollback run.
                for (;;) {
                    pause();
                }
            }
        };
        (void)importDumps(own, {file}, options);
        _exit(0);
    }
    // The parent's copy of the write end must be closed before reading. If the child died without
    // writing, the read would otherwise wait forever on a pipe that still had a writer; now it
    // returns 0 and the assertion fails.
    close(written[1]);
    char said = 0;
    ASSERT_EQ(read(written[0], &said, 1), 1) << "the import never wrote a row";
    close(written[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    {
        auto reopened = CellDatabase::openForLookup(path);
        ASSERT_TRUE(reopened.has_value());
        Statement check(reopened->connection(), "PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), "ok");
    }
    const std::int64_t kept = storedCells();
    // A remainder would mean part of a batch had been stored. Killed after 16,384 rows, for
    // example, the import would leave 16 batches, 16,000 cells, and lose the 384 rows of the open
    // one.
    EXPECT_EQ(kept % kBatch, 0) << kept << " cells";
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, kCells) << "the import was killed before it ended";

    const ImportReport rerun = import();
    // Cells stored before the kill have the same time as their rows in the file and count as
    // unchanged, and the rest are kept, so the two add up to all 300,000 wherever the kill fell.
    EXPECT_EQ(rerun.kept + rerun.unchanged, static_cast<std::uint64_t>(kCells));
    EXPECT_EQ(storedCells(), kCells);
}

}  // namespace
}  // namespace cellspot::celldb
