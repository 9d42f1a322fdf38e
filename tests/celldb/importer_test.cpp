#include "celldb/importer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "celldb/cell_lookup.h"
#include "temp_dir.h"

namespace cellspot::celldb {
namespace {

using testing_support::kHeader;
using testing_support::TempDir;

std::string row(const std::string& radio, int net, int area, long long cell, long long updated,
                double lon = 120.1, int range = 1000) {
    return radio + ",460," + std::to_string(net) + "," + std::to_string(area) + "," +
           std::to_string(cell) + ",," + std::to_string(lon) + ",30.2," + std::to_string(range) +
           ",5,1,1500000000," + std::to_string(updated) + ",0\n";
}

// Every cell as text, in key order, to compare whole databases.
std::string contents(CellDatabase& database) {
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
    CellDatabase database = CellDatabase::openForImport(dir.file("db/cells.sqlite"));
};

TEST_F(ImporterTest, ImportsPlainCrlfAndGzipFiles) {
    const std::string body =
        row("GSM", 0, 4321, 1, 1600000000) + row("LTE", 0, 22801, 2, 1600000000);
    std::string crlf = kHeader + row("UMTS", 1, 41001, 3, 1600000000);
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
    EXPECT_EQ(lookup.find({460, 0, 1, 1}).cells.at(0).source, "b.csv");
    EXPECT_DOUBLE_EQ(lookup.find({460, 0, 1, 2}).cells.at(0).row.lon, 120.2);
}

TEST_F(ImporterTest, MccFilterCountsWhatItDrops) {
    const std::string text = kHeader + row("GSM", 0, 1, 1, 1) +
                             "GSM,262,1,1,1,,13.4,52.5,100,1,1,1,1,0\n" + row("GSM", 0, 1, 2, 1);
    ImportOptions options;
    options.mcc = 460;
    const ImportReport report = importDumps(database, {dir.write("mixed.csv", text)}, options);
    EXPECT_EQ(report.kept, 2U);
    EXPECT_EQ(report.filtered, 1U);
}

TEST_F(ImporterTest, TruncatedGzipKeepsWhatWasReadAndSaysSo) {
    std::string text = kHeader;
    for (int cell = 0; cell < 5000; ++cell) {
        text += row("LTE", 0, 7, cell, 1600000000 + cell);
    }
    const std::string whole = dir.writeGzip("whole.csv.gz", text);
    const auto size = std::filesystem::file_size(whole);
    std::filesystem::resize_file(whole, size / 2);
    const ImportReport report =
        importDumps(database, {whole, dir.write("next.csv", kHeader + row("GSM", 0, 1, 1, 1))});
    ASSERT_EQ(report.fileErrors.size(), 1U);
    EXPECT_NE(report.fileErrors[0].find("whole.csv.gz"), std::string::npos) << report.fileErrors[0];
    EXPECT_GT(report.kept, 100U);
    EXPECT_LT(report.kept, 5000U);
    EXPECT_EQ(report.malformed, 0U) << "the cut-off last line is not counted as a row";
    CellLookup lookup(database);
    EXPECT_EQ(lookup.find({460, 0, 1, 1}).cells.size(), 1U) << "later files still import";
}

TEST_F(ImporterTest, MissingFileIsReportedAndOthersGoOn) {
    const ImportReport report = importDumps(
        database, {dir.file("absent.csv"), dir.write("ok.csv", kHeader + row("GSM", 0, 1, 1, 1))});
    ASSERT_EQ(report.fileErrors.size(), 1U);
    EXPECT_NE(report.fileErrors[0].find("absent.csv"), std::string::npos);
    EXPECT_EQ(report.kept, 1U);
}

TEST_F(ImporterTest, AnInterruptedImportKeepsWholeBatchesOnly) {
    std::string text = kHeader;
    for (int cell = 0; cell < 400'000; ++cell) {
        text += row("LTE", 0, 9, cell, 1600000000);
    }
    const std::string file = dir.write("big.csv", text);
    const std::string path = dir.file("db/cells.sqlite");
    constexpr std::size_t kBatch = 1000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CellDatabase own = CellDatabase::openForImport(path);
        ImportOptions options;
        options.batchRows = kBatch;
        (void)importDumps(own, {file}, options);
        _exit(0);
    }
    usleep(300'000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    auto reopened = CellDatabase::openForLookup(path);
    ASSERT_TRUE(reopened.has_value());
    Statement check(reopened->connection(), "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    Statement count(reopened->connection(), "SELECT count(*) FROM cells");
    count.step();
    EXPECT_EQ(count.integer(0) % kBatch, 0) << count.integer(0) << " cells";
}

}  // namespace
}  // namespace cellspot::celldb
