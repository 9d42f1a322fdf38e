/*
 * Imports a small dump of five cells into a fresh database for each test, then checks how a lookup
 * places a cell it doesn't know. An identity with no matching cell falls back to the cells of its
 * area, which are estimated per radio, since the same area number can lie in different cities for
 * different radios. An area whose cells lie too far apart yields a refusal instead of a position.
 * The same result then goes through lookupToJson, so both the lookup and its JSON form are
 * checked.
 */
#include <gtest/gtest.h>

#include "celldb/cell_lookup.h"
#include "celldb/importer.h"
#include "celldb/lookup_json.h"
#include "temp_dir.h"

namespace cellspot::celldb {
namespace {

using testing_support::kHeader;
using testing_support::TempDir;

constexpr geo::LatLon kBeijing{39.90, 116.40};
constexpr geo::LatLon kHangzhou{30.27, 120.15};

// Longitude is written before latitude, as the dump's columns want it, though geo::LatLon is
// filled latitude first. The empty field after the cell is the unit, and range, samples and times
// are the same in each row, so only radio, area, cell and place can tell rows apart.
std::string row(const std::string& radio, int area, int cell, geo::LatLon at) {
    return radio + ",460,0," + std::to_string(area) + "," + std::to_string(cell) + ",," +
           std::to_string(at.lon) + "," + std::to_string(at.lat) + ",1000,5,1,1500000000," +
           "1700000000,0\n";
}

// Area 22547 is a GSM LAC in Beijing and an LTE TAC in Hangzhou; LTE TAC 100 has one cell in
// each city.
class AreaEstimateTest : public testing::Test {
  protected:
    void SetUp() override {
        (void)importDumps(
            database,
            {dir.write("cells.csv",
                       kHeader + row("GSM", 22547, 1, kBeijing) + row("GSM", 22547, 2, kBeijing) +
                           row("LTE", 22547, 3, kHangzhou) + row("LTE", 100, 4, kBeijing) +
                           row("LTE", 100, 5, kHangzhou))});
    }

    TempDir dir;
    // Stays below dir: members are initialised in order of declaration and destroyed in reverse,
    // so the folder exists before the database opens in it and outlives the open file.
    CellDatabase database = CellDatabase::openForImport(dir.file("cells.sqlite"));
};

TEST_F(AreaEstimateTest, EachRadioEstimatesItsOwnAreas) {
    struct Case {
        const char* name;
        CellQuery query;
        std::vector<std::string> radios;   // of the estimates, in order
        std::optional<geo::LatLon> first;  // where the first estimate lies
    };
    // Cell 9 is in no imported row, so each query has to fall back to area 22547. With no radio
    // given, GSM comes first with two cells, before LTE with one.
    const std::vector<Case> cases = {
        {"no radio: one labelled estimate per radio", {460, 0, 22547, 9}, {"GSM", "LTE"}, kBeijing},
        {"GSM: its LAC only", {460, 0, 22547, 9, "GSM"}, {"GSM"}, kBeijing},
        {"LTE: its TAC only", {460, 0, 22547, 9, "LTE"}, {"LTE"}, kHangzhou},
        {"NR: no cell of its own in the area", {460, 0, 22547, 9, "NR"}, {}, std::nullopt},
        {"UMTS keeps its LAC apart from GSM's", {460, 0, 22547, 9, "UMTS"}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LookupResult result = CellLookup(database).find(c.query);
        std::vector<std::string> radios;
        for (const AreaEstimate& estimate : result.areas) {
            radios.push_back(estimate.radios.at(0));
        }
        EXPECT_EQ(radios, c.radios);
        // An ASSERT, because the next lines dereference result.area when a place is expected.
        ASSERT_EQ(result.area.has_value(), c.first.has_value());
        if (c.first) {
            EXPECT_LT(geo::distanceMetres(result.area->centre, *c.first), 1000);
            EXPECT_LT(result.area->spreadMetres, 1000) << "no point between two cities";
        }
    }
}

TEST_F(AreaEstimateTest, CellsSpreadOverFiftyKilometresMakeNoEstimate) {
    for (const std::string radio : {"", "LTE"}) {
        SCOPED_TRACE("radio " + radio);
        const LookupResult result = CellLookup(database).find({460, 0, 100, 9, radio});
        EXPECT_FALSE(result.area.has_value()) << "refused, not placed between Beijing and Hangzhou";
        EXPECT_TRUE(result.areas.empty());
        // One refusal for either query: LTE is the only radio with cells in area 100, so leaving
        // the radio out adds none.
        ASSERT_EQ(result.rough.size(), 1U);
        EXPECT_GT(result.rough[0].spreadMetres, kRoughSpreadMetres);
        const nlohmann::json json = lookupToJson({460, 0, 100, 9, radio}, result);
        EXPECT_TRUE(json["area_estimate"].is_null());
        EXPECT_EQ(json["refused_estimates"].at(0)["radio"], "LTE");
    }
}

TEST_F(AreaEstimateTest, AQueryOfOneRadioFindsOnlyThatRadiosCell) {
    struct Case {
        std::string radio;
        std::size_t cells;
    };
    // Cell 1 of area 22547 was imported for GSM only, so it is found with no radio or with GSM,
    // while LTE must not borrow it.
    for (const Case& c : std::vector<Case>{{"", 1}, {"GSM", 1}, {"LTE", 0}}) {
        SCOPED_TRACE("radio " + c.radio);
        const LookupResult result = CellLookup(database).find({460, 0, 22547, 1, c.radio});
        EXPECT_EQ(result.cells.size(), c.cells);
    }
}

TEST_F(AreaEstimateTest, JsonLabelsEveryEstimateWithItsRadio) {
    const LookupResult result = CellLookup(database).find({460, 0, 22547, 9});
    const nlohmann::json json = lookupToJson({460, 0, 22547, 9}, result);
    ASSERT_EQ(json["area_estimates"].size(), 2U);
    EXPECT_EQ(json["area_estimates"][0]["radio"], "GSM");
    EXPECT_EQ(json["area_estimates"][1]["radio"], "LTE");
    // The single area_estimate repeats the first entry of the list, not a blend of both.
    EXPECT_EQ(json["area_estimate"]["radio"], "GSM");
}

}  // namespace
}  // namespace cellspot::celldb
