/*
 * Runs the command line on a small imported database and checks how it answers questions that are
 * ambiguous, out of range or misspelt, and input it cannot use. The fixture imports four cells
 * before each of its tests; a test then passes argument lists to runWith and reads the status and
 * both outputs. Phrases expected in messages are looked for after joined has gone over the text,
 * while JSON answers are parsed and judged by their warning codes. In these cases status 0 means
 * an answer, 1 that no cell could be placed or an import failed, and 2 that the arguments or an
 * input file were not understood.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli_run.h"

namespace cellspot::cli {
namespace {

using testing_support::CliRun;
using testing_support::joined;
using testing_support::runWith;

// Area 22547 is a GSM LAC in Beijing and an LTE TAC in Hangzhou; LTE TAC 100 has a cell in
// each city.
class LookupAnswersTest : public testing::Test {
  protected:
    // Named by process id, so that test processes running at once do not remove each other's
    // folder.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cellspot-answers-" + std::to_string(getpid()));
    std::string db = (dir / "cells.sqlite").string();

    void SetUp() override {
        std::filesystem::create_directories(dir);
        const std::string dump = (dir / "dump.csv").string();
        // The stream is a temporary, closed at the end of the statement, so the import below reads
        // a complete file. Each area number has one cell near 116.40, 39.90 and one near 120.15,
        // 30.27.
        std::ofstream(dump) << "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,"
                               "created,updated,averageSignal\n"
                               "GSM,460,0,22547,1,,116.40,39.90,800,9,1,1600000000,1700000000,0\n"
                               "LTE,460,0,22547,2,,120.15,30.27,800,9,1,1600000000,1700000000,0\n"
                               "LTE,460,0,100,3,,116.40,39.90,800,9,1,1600000000,1700000000,0\n"
                               "LTE,460,0,100,4,,120.15,30.27,800,9,1,1600000000,1700000000,0\n";
        // A fatal failure in SetUp keeps the test's body from running, so no test judges answers
        // from a database that was not filled.
        ASSERT_EQ(runWith({"import", "--db", db, dump}).status, 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Asks about MNC 0 in the fixture's database. No MCC is passed, yet the cells of 460 must be
    // found. A test that needs another MNC has to build its own arguments, as this one is already
    // in the list.
    [[nodiscard]] CliRun lookup(std::vector<std::string> more) const {
        std::vector<std::string> arguments = {"lookup", "--db", db, "--mnc", "0"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runWith(arguments);
    }
};

TEST_F(LookupAnswersTest, AreaEstimatesKeepRadiosApartAndRefuseWideSpreads) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> said;     // in the answer, out and err joined
        std::vector<std::string> notSaid;  // nowhere in it
    };
    // Cell 9 is in no area, so only estimates can answer. Averaging both cells of 22547 would give
    // 118.28, 35.09, which lies in 山东省, far from either city; that name must therefore not appear.
    // For 浙江省 the LTE cell in Hangzhou has to be used alone. In area 100 both cells are LTE, so
    // keeping radios apart does not help and the estimate is refused.
    const std::vector<Case> cases = {
        {"no radio: each radio's estimate, labelled",
         {"--lac", "22547", "--cellid", "9"},
         0,
         {"GSM AREA ESTIMATE", "LTE AREA ESTIMATE", "of LAC 22547", "of TAC 22547"},
         {"山东省"}},
        {"--radio LTE: Hangzhou's TAC only",
         {"--lac", "22547", "--cellid", "9", "--radio", "lte"},
         0,
         {"LTE AREA ESTIMATE", "浙江省"},
         {"GSM AREA ESTIMATE"}},
        {"--radio NR: no NR cell in the area",
         {"--lac", "22547", "--cellid", "9", "--radio", "NR"},
         1,
         {"no such cell"},
         {"AREA ESTIMATE"}},
        {"cells 1000 km apart make no estimate",
         {"--lac", "100", "--cellid", "9"},
         1,
         {"too far apart to place the cell"},
         {"AREA ESTIMATE", "download more data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = lookup(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Both outputs are searched together, so a case need not say which of them carries the
        // phrase, and a forbidden phrase is caught in either.
        const std::string all = joined(run.out + run.err);
        for (const std::string& text : c.said) {
            EXPECT_NE(all.find(text), std::string::npos) << text << " in\n" << all;
        }
        for (const std::string& text : c.notSaid) {
            EXPECT_EQ(all.find(text), std::string::npos) << text << " in\n" << all;
        }
    }
}

TEST_F(LookupAnswersTest, ValuesNoNetworkUsesAreNotBlamedOnTheData) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // after lookup --db DB
        std::string said;
    };
    // The hexadecimal MNC is 2 to the power 48 less 1, and the message gives it in decimal. The
    // long LAC does not fit in 32 bits, so it must be read whole to be repeated unchanged. Cell
    // 70000 needs its radio named, since it is over the limit for GSM but not for LTE.
    const std::vector<Case> cases = {
        {"MNC 1000",
         {"--mnc", "1000", "--lac", "1", "--cellid", "1"},
         "MNC 1000 is beyond what any network uses"},
        {"MNC 0xFFFFFFFFFFFF",
         {"--mnc", "0xFFFFFFFFFFFF", "--lac", "1", "--cellid", "1"},
         "MNC 281474976710655 is beyond"},
        {"LAC 99999999999",
         {"--mnc", "0", "--lac", "99999999999", "--cellid", "1"},
         "LAC 99999999999 is beyond"},
        {"a GSM cell over 65535",
         {"--mnc", "0", "--lac", "1", "--cellid", "70000", "--radio", "GSM"},
         "Cell ID 70000 is beyond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's lookup is not used here because it would put --mnc 0 before the MNC of the
        // case.
        std::vector<std::string> arguments = {"lookup", "--db", db};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CliRun run = runWith(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(joined(run.err).find(c.said), std::string::npos) << run.err;
        // That wording would suggest the data lacks the cell, when no data could hold it.
        EXPECT_EQ(run.err.find("no such cell"), std::string::npos) << run.err;
        // The same question again as JSON, where the refusal must be the first warning.
        arguments.push_back("--json");
        const CliRun json = runWith(arguments);
        EXPECT_EQ(nlohmann::json::parse(json.out)["warnings"][0]["code"], "value_out_of_range");
    }
}

TEST_F(LookupAnswersTest, OperatorAliasesAreUnderstoodAndUnknownOnesNamed) {
    struct Case {
        const char* operatorText;
        int status;
        bool mismatch;
    };
    // Cell 1 of area 22547 belongs to MNC 0, China Mobile, so its three names agree with it. CUCC
    // is known but is another operator: the cell is still answered, with a warning. A name that is
    // not known at all is an error, status 2.
    for (const Case& c : std::vector<Case>{{"CMCC", 0, false},
                                           {"China Mobile", 0, false},
                                           {"中国移动", 0, false},
                                           {"CUCC", 0, true},
                                           {"xyz", 2, false}}) {
        SCOPED_TRACE(c.operatorText);
        const CliRun run =
            lookup({"--lac", "22547", "--cellid", "1", "--operator", c.operatorText, "--json"});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 2) {
            EXPECT_NE(joined(run.err).find("\"xyz\" is an operator this lookup does not know"),
                      std::string::npos)
                << run.err;
            // A refused lookup is judged by its message alone; there is no answer to parse.
            continue;
        }
        // Other warnings may stand beside this one in any order, so the whole list is searched.
        bool flagged = false;
        for (const auto& warning : nlohmann::json::parse(run.out)["warnings"]) {
            flagged = flagged || warning["code"] == "operator_mismatch";
        }
        EXPECT_EQ(flagged, c.mismatch);
    }
}

TEST_F(LookupAnswersTest, JsonWarningsNameAreaEstimatesAndRefusals) {
    struct Case {
        std::string lac;
        std::string code;
    };
    // Area 22547 gets estimates and area 100 a refusal, and the code has to tell the two apart.
    for (const Case& c : std::vector<Case>{{"22547", "area_estimate"}, {"100", "rough_estimate"}}) {
        SCOPED_TRACE(c.code);
        const CliRun run = lookup({"--lac", c.lac, "--cellid", "9", "--json"});
        const nlohmann::json warnings = nlohmann::json::parse(run.out)["warnings"];
        // Must stop the test here: reading element 0 of an empty constant JSON array is undefined.
        ASSERT_FALSE(warnings.empty()) << run.out;
        EXPECT_EQ(warnings[0]["code"], c.code);
        // Each warning carries its text in Chinese and in English, and neither may be left empty.
        EXPECT_FALSE(warnings[0]["zh"].get<std::string>().empty());
        EXPECT_FALSE(warnings[0]["en"].get<std::string>().empty());
    }
}

TEST_F(LookupAnswersTest, AFailedFirstImportMakesNoFileSoSampleDataStillAnswers) {
    struct Case {
        const char* name;
        std::string content;
    };
    // The gzip case passes a length because its fourth byte is zero, where a plain C string would
    // end. 4 + 7 characters and the closing zero make 12.
    const std::vector<Case> cases = {
        {"not a cell dump", "hello,world\n"},
        {"an empty file", ""},
        {"a damaged gzip", std::string("\x1f\x8b\x08\x00garbage", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / "bad.csv").string();
        std::ofstream(file, std::ios::trunc | std::ios::binary) << c.content;
        // The same path serves all the cases, so a file left by one failed import would also show
        // up in the next.
        const std::string fresh = (dir / "fresh.sqlite").string();
        const CliRun run = runWith({"import", "--db", fresh, file});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << "no empty database in place";
        EXPECT_NE(joined(run.err).find("expected a cell dump"), std::string::npos) << run.err;
        // Cell 12345 of area 4321 is not in the fixture's dump; it comes from the sample cells,
        // which answer while the database named does not exist.
        const CliRun sample =
            runWith({"lookup", "--db", fresh, "--mnc", "0", "--lac", "4321", "--cellid", "12345"});
        EXPECT_EQ(sample.status, 0) << "the sample cells answer: " << sample.err;
    }
}

TEST_F(LookupAnswersTest, MessagesNameTheFileAndWhatWasExpected) {
    const std::string semicolons = (dir / "semicolons.csv").string();
    std::ofstream(semicolons) << "mnc;lac;cellid\n0;1;1\n";
    const std::string tabs = (dir / "tabs.csv").string();
    std::ofstream(tabs) << "mnc\tlac\tcellid\n0\t1\t1\n";
    const std::string folder = dir.string();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> said;
    };
    // The semicolons case must name the file, the separator found and the one expected. The tabs
    // case checks only the separator found.
    const std::vector<Case> cases = {
        {"a folder as the batch file",
         {"lookup", "--db", db, "--batch", folder},
         {folder + " is a folder", "expected a CSV file of cells"}},
        {"a folder as the request",
         {"locate", "--db", db, folder},
         {folder + " is a folder", "expected a geolocation request"}},
        {"a batch file separated by semicolons",
         {"lookup", "--db", db, "--batch", semicolons},
         {semicolons, "separated by semicolons", "separated by commas"}},
        {"a batch file separated by tabs",
         {"lookup", "--db", db, "--batch", tabs},
         {"separated by tabs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = runWith(c.arguments);
        EXPECT_EQ(run.status, 2);
        for (const std::string& text : c.said) {
            EXPECT_NE(joined(run.err).find(text), std::string::npos) << text << " in " << run.err;
        }
    }
}

// Needs no fixture: the option is refused before any cell is looked up, so no database is named.
TEST(NearOptionTest, AMistypedOptionIsAnsweredWithTheNearOne) {
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    // Three kinds of slip: a name cut short, two letters swapped, and a swapped name with its
    // value attached by =, where the value must not hinder the match.
    const std::vector<Case> cases = {
        {{"lookup", "--cell", "1"}, "unknown option --cell for lookup; did you mean --cellid?"},
        {{"lookup", "--mnc", "0", "--lca", "1"}, "did you mean --lac?"},
        {{"lookup", "--radoi=LTE"}, "did you mean --radio?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const CliRun run = runWith(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(joined(run.err).find(c.said), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace cellspot::cli
