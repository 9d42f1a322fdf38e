// What the command line prints for people: lines under 100 columns, counts in good English.
#include "cli_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/line_wrap.h"
#include "core/display_text.h"

namespace cellspot::cli {
namespace {

using testing_support::CliRun;
using testing_support::runWith;

// The column order that importCells follows field by field: fourteen names, so a row must hold
// fourteen values, with an empty one for unit.
constexpr const char* kHeader =
    "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,"
    "averageSignal\n";

// Gives a test a folder of its own and an environment that points into it, then takes both away.
// Nothing is imported in SetUp, so a test that needs cells calls importCells first.
class CliTextTest : public testing::Test {
  protected:
    // The process id keeps test processes that run side by side apart. Tests within one process
    // get the same path in turn, so TearDown has to empty it for the next one.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cellspot-cli-text-" + std::to_string(getpid()));
    // Must stay declared after dir, because members are initialized in order of declaration and
    // this one reads dir. It is only a path until importCells runs.
    std::string db = (dir / "cells.sqlite").string();

    void SetUp() override {
        std::filesystem::create_directories(dir);
        setenv("CELLSPOT_SEALING_KEY", "abcdefg1234", 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        setenv("CELLSPOT_OPENCELLID_TOKEN", "abcdefgh12345678", 1);
        // Cleared rather than set, so that a map source chosen in the shell running the tests
        // cannot change what the commands print.
        unsetenv("CELLSPOT_MAP_SOURCE");
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        unsetenv("CELLSPOT_SEALING_KEY");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CACHE_HOME");
        unsetenv("CELLSPOT_OPENCELLID_TOKEN");
    }

    // A file in the test's folder holding text; its path.
    std::string file(const std::string& name, const std::string& text) const {
        const std::string path = (dir / name).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it, so a command that is given the path reads the whole text. A second call with the
        // same name replaces the content.
        std::ofstream(path) << text;
        return path;
    }

    // A database made of `cells` GSM cells of area 4321, each resting on `samples` samples.
    void importCells(int cells, int samples) {
        // A test may call this several times. Without the removal the cells of an earlier call
        // would still be there and the counts looked for would depend on the order of cases.
        std::filesystem::remove(db);
        std::ostringstream rows;
        rows << kHeader;
        for (int cell = 1; cell <= cells; ++cell) {
            // The addition binds tighter than <<, so the first cell is 777 and the second 778. The
            // longitude gets the cell's number as further digits: 116.39741, then 116.39742, so
            // the cells lie close together but not on one spot.
            rows << "GSM,460,0,4321," << 776 + cell << ",,116.3974" << cell << ",39.90923,800,"
                 << samples << ",1,1600000000,1700000000,0\n";
        }
        // A failed ASSERT leaves only this helper, which is why it returns void; the calling test
        // goes on to its own checks.
        ASSERT_EQ(runWith({"import", "--db", db, file("dump.csv", rows.str())}).status, 0);
    }
};

TEST_F(CliTextTest, EveryLinePrintedIsUnderOneHundredColumns) {
    // This also leaves dump.csv in the folder, which the learn command below is given as its file.
    importCells(2, 1);
    const std::string request =
        file("request.json", R"({"cellTowers":[{"mobileCountryCode":460,"mobileNetworkCode":0,)"
                             R"("locationAreaCode":4321,"cellId":777}]})");
    // One row of each kind: a cell in the database, a cell missing from it though its area is
    // there, and a row whose lac is no number.
    const std::string cells = file("cells.csv", "mnc,lac,cellid\n0,4321,777\n0,4321,1\n0,x,1\n");
    // Answers, refusals and mistakes are mixed on purpose, so exit statuses are not checked here.
    // none.sqlite is never created and stands for a database that does not exist.
    std::vector<std::vector<std::string>> commands = {
        {"help"},
        {"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "777", "--site"},
        {"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "777", "--operator",
         "联通"},
        {"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "1"},
        {"lookup", "--db", db, "--mnc", "3", "--lac", "1", "--cellid", "1", "--operator", "电信"},
        {"lookup", "--db", (dir / "none.sqlite").string(), "--mnc", "0", "--lac", "4321",
         "--cellid", "12345", "--site"},
        {"locate", "--db", db, request},
        {"locate", "--db", (dir / "none.sqlite").string(), request},
        {"status", "--db", db},
        {"status", "--db", (dir / "none.sqlite").string()},
        {"band", "--earfcn", "19850"},
        {"band", "--nrarfcn", "640000"},
        {"map", "list"},
        {"map", "get", "--bbox", "1,1,2,2"},
        {"learn", "--db", db, "--trust", (dir / "dump.csv").string()},
        {"import", "--db", db, file("bad.csv", std::string(kHeader) + "oops\n")},
        {"lokup"},
        // Port 1 on loopback: nothing listens, the download fails at once.
        {"update", "--db", db, "--source", "http://127.0.0.1:1/ocid/downloads", "--retries", "0"},
        {"update", "--db", db, "--diffs", "--until", "someday"},
        {"serve", "--listen", "1.2.3"},
        {"lookup", "--format", "kml", "--mnc", "1"},
    };
    for (const char* command :
         {"lookup", "update", "locate", "serve", "import", "learn", "map", "status", "band", "seal",
          "open", "address", "escape", "unescape", "gbk-encode", "help"}) {
        commands.push_back({command, "--help"});
    }
    for (const char* command : {"get", "list", "remove"}) {
        commands.push_back({"map", command, "--help"});
    }
    // A batch's rows are data for programs; its summary is for people.
    const CliRun batch = runWith({"lookup", "--db", db, "--batch", cells});
    EXPECT_NE(batch.err.find("rows:"), std::string::npos) << batch.err;
    // Standard error is measured as one piece, not line by line, so this holds only while the
    // summary is all that is written there.
    EXPECT_LT(displayWidth(batch.err), 100U) << batch.err;
    for (const auto& command : commands) {
        std::string shown;
        for (const std::string& word : command) {
            shown += word + ' ';
        }
        SCOPED_TRACE(shown);
        const CliRun run = runWith(command);
        // A silent command would give the loop below no line to measure and so pass unnoticed.
        EXPECT_FALSE(run.out.empty() && run.err.empty()) << "something is printed";
        for (const std::string* text : {&run.out, &run.err}) {
            std::istringstream lines(*text);
            for (std::string line; std::getline(lines, line);) {
                // Width is measured instead of line.size() because UTF-8 takes three bytes for a
                // character such as 联, which would make Chinese lines look too long.
                EXPECT_LT(displayWidth(line), 100U) << line;
            }
        }
    }
}

TEST(LineWrapTest, AStreamPrintsWrappedLinesWhileWrappedAndAsItWasAfter) {
    // 7 + 60 + 1 + 60 = 128 columns, too long for one line. The only space that leaves both parts
    // short enough is the one between the a's and the b's; there the expected text has a line
    // break and two spaces of indent.
    const std::string longLine = "error: " + std::string(60, 'a') + ' ' + std::string(60, 'b');
    struct Case {
        const char* why;
        std::string written;
        bool flushed;  // flushed before the wrap ends
        std::string seen;
    };
    const std::vector<Case> cases = {
        {"a long line goes on indented", longLine + "\n", false,
         "error: " + std::string(60, 'a') + "\n  " + std::string(60, 'b') + "\n"},
        {"a short line is untouched", "ok\n", false, "ok\n"},
        {"a progress line shows when flushed", "\rread 50%", true, "\rread 50%"},
        {"an unfinished line is wrapped when the wrap ends", longLine, false,
         "error: " + std::string(60, 'a') + "\n  " + std::string(60, 'b')},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        std::ostringstream stream;
        // Set before the wrap begins, so that the check after it can tell whether the wrap gave
        // the stream its flags back.
        stream << std::unitbuf;
        {
            // The inner block sets the moment the wrap ends: its destructor runs at the closing
            // brace, before the checks that follow.
            const ScopedLineWrap wrapped(stream);
            stream << test.written;
            if (test.flushed) {
                stream << std::flush;
                // Checked while the wrap is still alive: a progress line has no newline, so the
                // flush alone must bring it out.
                EXPECT_EQ(stream.str(), test.seen) << "shown at once";
            }
        }
        EXPECT_EQ(stream.str(), test.seen);
        EXPECT_TRUE(stream.flags() & std::ios_base::unitbuf) << "the stream's flags come back";
        stream << longLine;
        EXPECT_EQ(stream.str(), test.seen + longLine) << "after the wrap, text goes out as it is";
    }
}

TEST_F(CliTextTest, AnOperatorTheTablesDoNotKnowIsUnknownInEnglish) {
    // The lookups below ask for area 5, which this database lacks, so the operator line must come
    // even when the cell is not known.
    importCells(1, 9);
    struct Case {
        const char* mcc;
        const char* mnc;
        const char* line;
    };
    // The MNC is padded to two digits, 0 giving 460-00, while 14000 stays whole. An unknown
    // operator is shown with its country when the MCC has one, as 460 and 310 do and 999 does not.
    // The newline closing each text makes sure nothing follows on the line.
    const std::vector<Case> cases = {
        {"460", "0", "  operator 中国移动 (460-00)\n"},
        {"460", "99", "  operator unknown (460-99, 中国)\n"},
        {"999", "99", "  operator unknown (999-99)\n"},
        {"310", "14000", "  operator unknown (310-14000, 美国)\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        const CliRun run = runWith({"lookup", "--db", db, "--mcc", test.mcc, "--mnc", test.mnc,
                                    "--lac", "5", "--cellid", "5"});
        EXPECT_NE(run.out.find(test.line), std::string::npos) << run.out;
        // 未知 is Chinese for unknown and must not slip into the English answer.
        EXPECT_EQ(run.out.find("未知"), std::string::npos) << run.out;
    }
}

TEST_F(CliTextTest, CountsAreSingularForOneAndPluralOtherwise) {
    struct Case {
        int cells;    // in the database, of one area
        int samples;  // of each cell
        const char* lookupSays;
        const char* areaSays;  // a cell of the area not known
        const char* statusSays;
    };
    // Each number appears in three places: samples in the lookup of cell 777, cells in the
    // estimate for the absent cell 1, and cells again in the status of dump.csv.
    const std::vector<Case> cases = {
        {1, 1, "800 m, 1 sample, updated", "from 1 known cell of LAC 4321",
         "dump.csv: 1 cell, source unknown"},
        {2, 2, "800 m, 2 samples, updated", "from 2 known cells of LAC 4321",
         "dump.csv: 2 cells, source unknown"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.cells);
        importCells(test.cells, test.samples);
        const CliRun cell =
            runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "777"});
        EXPECT_NE(cell.out.find(test.lookupSays), std::string::npos) << cell.out;
        const CliRun area =
            runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "1"});
        EXPECT_NE(area.out.find(test.areaSays), std::string::npos) << area.out;
        const CliRun status = runWith({"status", "--db", db});
        EXPECT_NE(status.out.find(test.statusSays), std::string::npos) << status.out;
        // Zero takes the plural, and imported cells do not count as the user's own.
        EXPECT_NE(status.out.find("0 of your own, 0 cells learnt from them"), std::string::npos)
            << status.out;
    }

    // Back to cell 777 alone, so in the batches below only that number is found and 1 and 2 become
    // area estimates.
    importCells(1, 9);
    struct BatchCase {
        std::string rows;  // after the header
        const char* summary;
    };
    // Only the nouns change with the number: "1 area estimate" but "2 area estimates", while
    // "found" and "unknown" stay as they are. A header without rows counts as 0 rows.
    const std::vector<BatchCase> batches = {
        {"", "0 rows: 0 found, 0 area estimates, 0 unknown, 0 malformed"},
        {"0,4321,1\n", "1 row: 0 found, 1 area estimate, 0 unknown, 0 malformed"},
        {"0,4321,777\n0,4321,1\n0,4321,2\n",
         "3 rows: 1 found, 2 area estimates, 0 unknown, 0 malformed"},
    };
    for (const BatchCase& test : batches) {
        SCOPED_TRACE(test.summary);
        const CliRun run = runWith(
            {"lookup", "--db", db, "--batch", file("cells.csv", "mnc,lac,cellid\n" + test.rows)});
        // An empty batch and one made only of estimates both count as success.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(test.summary), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace cellspot::cli
