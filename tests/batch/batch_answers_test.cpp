/*
 * Runs a batch of seven rows through a real imported cell database and checks the GeoJSON that
 * comes out. The cells go from CSV text through the importer into SQLite, and each input row then
 * passes through lookUpBatch to a CellLookup and on to the writer. Results are matched to the
 * expected cases by position, so the rows and the cases must stay in the same order.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "../celldb/temp_dir.h"
#include "batch/batch_lookup.h"
#include "celldb/importer.h"

namespace cellspot::batch {
namespace {

using celldb::testing_support::kHeader;
using celldb::testing_support::TempDir;

// Area 22547 is a GSM LAC in Beijing and an LTE TAC in Hangzhou; LTE TAC 100 has a cell in
// each city.
constexpr const char* kCells =
    "GSM,460,0,22547,1,,116.40,39.90,800,9,1,1600000000,1700000000,0\n"
    "GSM,460,0,22547,2,,116.41,39.91,800,9,1,1600000000,1700000000,0\n"
    "LTE,460,0,22547,3,,120.15,30.27,800,9,1,1600000000,1700000000,0\n"
    "LTE,460,0,100,4,,116.40,39.90,800,9,1,1600000000,1700000000,0\n"
    "LTE,460,0,100,5,,120.15,30.27,800,9,1,1600000000,1700000000,0\n";

TEST(BatchAnswersTest, RowsKeepTheirRadiosAreaAndCarryWarnings) {
    const TempDir dir;
    auto database = celldb::CellDatabase::openForImport(dir.file("cells.sqlite"));
    (void)celldb::importDumps(database, {dir.write("cells.csv", kHeader + kCells)});
    celldb::CellLookup lookup(database);
    // Cell 9 is in none of the imported lines, so the first four rows can only be answered from
    // their area. The file has no mcc column, yet the rows still meet cells of MCC 460.
    const std::string input = dir.write("rows.csv",
                                        "mnc,lac,cellid,radio,operator\n"
                                        "0,22547,9,LTE,\n"
                                        "0,22547,9,GSM,\n"
                                        "0,22547,9,,\n"
                                        "0,100,9,LTE,\n"
                                        "1000,1,1,,\n"
                                        "0,22547,1,,xyz\n"
                                        "0,22547,1,,CMCC\n");
    struct Case {
        const char* name;
        std::string status;
        std::string radio;  // of the answer's position; empty for none
        std::vector<std::string> codes;
        std::string reason;  // a part of it
    };
    // Without a radio, area 22547 holds two GSM cells against one LTE cell, so GSM wins. LTE area
    // 100 has one cell in each city, and a midpoint between them would help nobody, so that row
    // stays unknown with a warning.
    const std::vector<Case> cases = {
        {"an LTE row: the LTE TAC's estimate", "area_estimate", "LTE", {"area_estimate"}, ""},
        {"a GSM row: the GSM LAC's estimate", "area_estimate", "GSM", {"area_estimate"}, ""},
        {"no radio: the radio of most cells", "area_estimate", "GSM", {"area_estimate"}, ""},
        {"cells 1000 km apart", "unknown", "", {"rough_estimate"}, "too rough"},
        {"MNC 1000", "unknown", "", {"value_out_of_range"}, "MNC 1000 is beyond"},
        {"an unknown operator", "found", "GSM", {}, "operator \"xyz\" is unknown"},
        {"CMCC is 移动, MNC 0's", "found", "GSM", {}, ""},
    };
    std::ostringstream out;
    const auto writer = makeWriter(BatchFormat::GeoJson, out, nullptr);
    celldb::DumpReader reader(input);
    const auto outcome = lookUpBatch(
        reader, [&lookup](const celldb::CellQuery& query) { return lookup.find(query); }, *writer);
    // A batch that could not be run gives the variant's other alternative, and there would be no
    // output worth parsing.
    ASSERT_TRUE(std::holds_alternative<BatchSummary>(outcome));
    const nlohmann::json features = nlohmann::json::parse(out.str())["features"];
    // Rows without an answer come out as features too. The count must hold before the loop pairs
    // features[i] with cases[i].
    ASSERT_EQ(features.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const nlohmann::json& properties = features[i]["properties"];
        EXPECT_EQ(properties["status"], c.status);
        // A feature may lack the radio property, and the default "" then matches the cases that
        // expect none.
        EXPECT_EQ(properties.value("radio", ""), c.radio);
        std::vector<std::string> codes;
        for (const auto& warning : properties["warnings"]) {
            codes.push_back(warning["code"]);
        }
        EXPECT_EQ(codes, c.codes);
        // An empty expected reason is found in any text, so those cases do not check that the
        // reason is absent.
        EXPECT_NE(properties.value("reason", "").find(c.reason), std::string::npos)
            << properties.dump();
    }
}

}  // namespace
}  // namespace cellspot::batch
