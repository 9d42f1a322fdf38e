/*
 * Feeds JSON request bodies to the geolocation entry point and checks the status, position and
 * accuracy that come back. The fixture answers lookups without a database: a finder function looks
 * cells up in a small map and, for two area codes, gives an area estimate instead. A cell hit thus
 * leads to a placed answer, an area hit to a fallback with a wide accuracy, and an empty result to
 * a 404. Bad bodies must end in a 400 that carries a JSON error object.
 */
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "geo/coordinates.h"
#include "geolocate/geolocation_json.h"

namespace cellspot::geolocate {
namespace {

using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;

// A few known cells around Hangzhou, one stale cell 500 km away in Beijing's direction,
// and one known area.
class GeolocateTest : public testing::Test {
  protected:
    // Rows give longitude before latitude, while geo::LatLon takes latitude first: cell 1 is
    // 120.150, 30.280 here and {30.280, 120.150} in the expectations. The key repeats the row's
    // four numbers and leaves the radio out, so two rows differing by radio alone cannot both be
    // held.
    std::map<Key, celldb::CellRow> cells = {
        {{460, 0, 4321, 1}, {"GSM", 460, 0, 4321, 1, 120.150, 30.280, 800, 40, 0, 0}},
        {{460, 0, 4321, 2}, {"GSM", 460, 0, 4321, 2, 120.160, 30.290, 800, 40, 0, 0}},
        {{460, 0, 4321, 3}, {"GSM", 460, 0, 4321, 3, 120.155, 30.270, 800, 40, 0, 0}},
        {{460, 0, 4321, 9}, {"GSM", 460, 0, 4321, 9, 118.800, 34.300, 800, 40, 0, 0}},
        {{460, 11, 22801, 7}, {"LTE", 460, 11, 22801, 7, 120.100, 30.300, 300, 90, 0, 0}},
        {{460, 0, 22801, 4227858433}, {"NR", 460, 0, 22801, 4227858433, 120.2, 30.3, 200, 9, 0, 0}},
        {{460, 13824, 1, 1001}, {"CDMA", 460, 13824, 1, 1001, 113.26, 23.13, 2000, 7, 0, 0}},
    };
    // An empty result, for a cell not in the map and an area other than 5555 and 6666, is how the
    // finder says it knows nothing.
    CellFinder find = [this](const celldb::CellQuery& query) {
        celldb::LookupResult result;
        if (const auto found = cells.find({query.mcc, query.mnc, query.area, query.cell});
            found != cells.end()) {
            result.cells.push_back({found->second, "fixture.csv"});
        } else if (query.area == 5555) {
            result.area = celldb::AreaEstimate{{31.23, 121.47}, 3000, 25, {"LTE"}};
        } else if (query.area == 6666) {
            // Cells that stand close together and each reach 700 to 800 m.
            result.area = celldb::AreaEstimate{{31.23, 121.47}, 150, 6, {"LTE"}, false, 750};
        }
        return result;
    };

    JsonAnswer ask(const std::string& body) { return geolocate(body, find); }
};

// The extra text goes in unescaped just before the closing brace, so it must bring its own leading
// comma, as in ,"signalStrength":-50.
std::string gsm(int cell, const std::string& extra = "") {
    return R"({"radioType":"gsm","mobileCountryCode":460,"mobileNetworkCode":0,)"
           R"("locationAreaCode":4321,"cellId":)" +
           std::to_string(cell) + extra + "}";
}

TEST_F(GeolocateTest, RequestFormsAndErrors) {
    struct Case {
        const char* why;
        std::string body;
        int status;
        std::string reason;  // empty for an answer
        geo::LatLon at{};    // where an answer places the device
    };
    const geo::LatLon gsmCell1{30.280, 120.150};
    // The cellId-as-text case finds its digit by searching for 1}, which matches the cell id alone
    // since the 1 of 4321 is followed by a comma. In the last case 19 one-byte letters come before
    // three-byte characters, so a cut at byte 20 would fall inside the first of them.
    const std::vector<Case> cases = {
        {"one GSM cell", R"({"cellTowers":[)" + gsm(1) + "]}", 200, "", gsmCell1},
        {"request-level radio and country",
         R"({"radioType":"lte","homeMobileCountryCode":460,"considerIp":false,"cellTowers":[)"
         R"({"mobileNetworkCode":11,"locationAreaCode":22801,"cellId":7,"age":3,"psc":5}]})",
         200,
         "",
         {30.300, 120.100}},
        {"NR cell by newRadioCellId",
         R"({"cellTowers":[{"radioType":"nr","mobileCountryCode":460,"mobileNetworkCode":0,)"
         R"("locationAreaCode":22801,"newRadioCellId":4227858433}]})",
         200,
         "",
         {30.3, 120.2}},
        {"CDMA as SID, NID and BID",
         R"({"cellTowers":[{"radioType":"cdma","mobileCountryCode":460,)"
         R"("mobileNetworkCode":13824,"locationAreaCode":1,"cellId":1001}]})",
         200,
         "",
         {23.13, 113.26}},
        {"Wi-Fi ignored", R"({"cellTowers":[)" + gsm(1) + R"(],"wifiAccessPoints":[{"x":1}]})", 200,
         "", gsmCell1},
        {"nothing to go on", R"({"considerIp":true})", 404, "notFound"},
        {"unknown cell, unknown area", R"({"cellTowers":[)" + gsm(77) + "]}", 404, "notFound"},
        {"not JSON", "{cellTowers:", 400, "parseError"},
        {"not an object", "[1,2]", 400, "parseError"},
        {"cellTowers not an array", R"({"cellTowers":{"cellId":1}})", 400, "parseError"},
        {"cellId as text",
         R"({"cellTowers":[)" + gsm(1).replace(gsm(1).find("1}"), 1, "\"1\"") + "]}", 400,
         "parseError"},
        {"negative cellId", R"({"cellTowers":[)" + gsm(-1) + "]}", 400, "parseError"},
        {"no country",
         R"({"cellTowers":[{"mobileNetworkCode":0,"locationAreaCode":1,"cellId":1}]})", 400,
         "parseError"},
        {"unknown radio", R"({"radioType":"5g","cellTowers":[]})", 400, "parseError"},
        {"considerIp not a boolean", R"({"considerIp":"yes"})", 400, "parseError"},
        {"signal as text", R"({"cellTowers":[)" + gsm(1, R"(,"signalStrength":"-70")") + "]}", 400,
         "parseError"},
        {"a signal no radio gives",
         R"({"cellTowers":[)" + gsm(1, R"(,"signalStrength":1e308)") + "," +
             gsm(2, R"(,"signalStrength":-1e308)") + "]}",
         200, "", gsmCell1},  // clamped to the strongest and weakest: the strong cell wins
        {"a signal beyond any number",
         R"({"cellTowers":[)" + gsm(1, R"(,"signalStrength":1e999)") + "]}", 400, "parseError"},
        {"a radio type cut inside a character",
         R"({"radioType":")" + std::string(19, 'x') + "移动移动" + R"(","cellTowers":[]})", 400,
         "parseError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const JsonAnswer answer = ask(c.body);
        // The JSON library throws when asked to dump a string that is not valid UTF-8, so a radio
        // type echoed back after a cut in mid-character would show up here.
        ASSERT_NO_THROW((void)answer.body.dump()) << "every text in the answer is UTF-8";
        EXPECT_EQ(answer.status, c.status) << answer.body.dump();
        if (c.reason.empty()) {
            const geo::LatLon placed{answer.body["location"]["lat"].get<double>(),
                                     answer.body["location"]["lng"].get<double>()};
            EXPECT_LT(geo::distanceMetres(placed, c.at), 5.0) << placed.lat << ", " << placed.lon;
            EXPECT_GT(answer.body["accuracy"].get<double>(), 0);
        } else {
            const auto& error = answer.body["error"];
            EXPECT_EQ(error["code"], c.status);
            EXPECT_EQ(error["errors"][0]["domain"], "geolocation");
            EXPECT_EQ(error["errors"][0]["reason"], c.reason);
        }
    }
}

TEST_F(GeolocateTest, BodiesAreBounded) {
    std::string many = R"({"cellTowers":[)";
    for (int i = 0; i < 101; ++i) {
        // Each entry is a tower accepted elsewhere in these tests, so the count of 101 is what
        // gets the body refused.
        many += (i > 0 ? "," : "") + gsm(1);
    }
    EXPECT_EQ(ask(many + "]}").status, 400) << "more than 100 cells";
    EXPECT_EQ(ask(std::string(kMaxRequestBytes + 1, ' ')).status, 400) << "too large";
}

TEST_F(GeolocateTest, AFarAwayCellDoesNotDragTheAnswer) {
    const JsonAnswer near = ask(R"({"cellTowers":[)" + gsm(1) + "," + gsm(2) + "," + gsm(3) + "]}");
    const JsonAnswer withOutlier =
        ask(R"({"cellTowers":[)" + gsm(1) + "," + gsm(2) + "," + gsm(3) + "," + gsm(9) + "]}");
    ASSERT_EQ(withOutlier.status, 200);
    // The plain mean of cells 1 to 3: latitudes 30.28, 30.29, 30.27 and longitudes 120.150,
    // 120.160, 120.155. Cell 9 lies over 400 km away, so even a quarter of the weight would shift
    // the answer by more than 100 km.
    const geo::LatLon expected{30.28, 120.155};
    const geo::LatLon got{withOutlier.body["location"]["lat"], withOutlier.body["location"]["lng"]};
    EXPECT_LT(geo::distanceMetres(expected, got), 1'000);
    // Equal to the answer without cell 9, which means the outlier is dropped altogether and not
    // just given a small weight.
    EXPECT_EQ(withOutlier.body["location"], near.body["location"]);
    const double accuracy = withOutlier.body["accuracy"];
    EXPECT_GT(accuracy, 500);
    EXPECT_LT(accuracy, 2'000) << "the spread and ranges of three nearby cells";
    EXPECT_FALSE(withOutlier.body.contains("fallback"));
}

TEST_F(GeolocateTest, StrongSignalAndShortTimingAdvancePull) {
    const JsonAnswer answer =
        ask(R"({"cellTowers":[)" + gsm(1, R"(,"signalStrength":-50,"timingAdvance":0)") + "," +
            gsm(2, R"(,"signalStrength":-110)") + "]}");
    ASSERT_EQ(answer.status, 200);
    const geo::LatLon got{answer.body["location"]["lat"], answer.body["location"]["lng"]};
    // The two cells stand about 1.5 km apart, so an even split would land some 735 m from cell 1;
    // under 100 m needs nearly all the weight on it.
    EXPECT_LT(geo::distanceMetres({30.28, 120.15}, got), 100) << answer.body.dump();
}

TEST_F(GeolocateTest, OnlyAreasKnownFallsBackToTheirCentre) {
    const JsonAnswer answer =
        ask(R"({"cellTowers":[{"radioType":"lte","mobileCountryCode":460,"mobileNetworkCode":0,)"
            R"("locationAreaCode":5555,"cellId":123}]})");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body["fallback"], "lacf");
    EXPECT_DOUBLE_EQ(answer.body["location"]["lat"].get<double>(), 31.23);
    // The area's own spread is 3000 m, and the answer may not claim to be tighter.
    EXPECT_GE(answer.body["accuracy"].get<double>(), 3'000);
}

TEST_F(GeolocateTest, AnUnknownCellIsNoSurerThanItsAreaReaches) {
    struct Case {
        const char* why;
        int area;
        std::string extra;
        // Lower bound in metres: the spread of 3000 for area 5555, and for area 6666 its reach of
        // 750, since the 150 m over which its cells spread says little about how far off a device
        // may be.
        double atLeast;
    };
    const std::vector<Case> cases = {
        {"spread area", 5555, "", 3'000},
        {"timing advance says nothing of the distance to the area's centre", 5555,
         R"(,"timingAdvance":2)", 3'000},
        {"close cells of wide reach", 6666, "", 750},
        {"close cells, a short timing advance", 6666, R"(,"timingAdvance":1)", 750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const JsonAnswer answer = ask(
            R"({"cellTowers":[{"radioType":"lte","mobileCountryCode":460,"mobileNetworkCode":0,)"
            R"("locationAreaCode":)" +
            std::to_string(c.area) + R"(,"cellId":123)" + c.extra + "}]}");
        ASSERT_EQ(answer.status, 200);
        EXPECT_GE(answer.body["accuracy"].get<double>(), c.atLeast);
    }
}

}  // namespace
}  // namespace cellspot::geolocate
