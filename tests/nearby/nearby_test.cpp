#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "../celldb/temp_dir.h"
#include "celldb/importer.h"
#include "celldb/position_index.h"
#include "nearby/nearby_cells.h"
#include "nearby/nearby_json.h"
#include "nearby/nearby_request.h"

namespace cellspot::nearby {
namespace {

using celldb::CellDatabase;
using celldb::testing_support::kHeader;
using celldb::testing_support::TempDir;

constexpr double kMetresPerDegree = 6'371'008.8 * std::numbers::pi / 180.0;

// A dump row for cell `cell` of area 1, `north` and `east` metres from (lat, lon).
std::string cellAt(long long cell, double lat, double lon, double north = 0, double east = 0,
                   long long updated = 1'600'000'000, const char* radio = "GSM") {
    const double cellLat = lat + north / kMetresPerDegree;
    double cellLon = lon + east / (kMetresPerDegree * std::cos(lat * std::numbers::pi / 180));
    cellLon += cellLon > 180 ? -360 : cellLon < -180 ? 360 : 0;
    std::array<char, 200> text{};
    std::snprintf(text.data(), text.size(),
                  "%s,460,0,1,%lld,,%.7f,%.7f,500,3,1,1500000000,%lld,0\n", radio, cell, cellLon,
                  cellLat, updated);
    return text.data();
}

std::vector<long long> cellsOf(const NearbyResult& result) {
    std::vector<long long> cells;
    for (const NearbyCell& cell : result.cells) {
        cells.push_back(cell.row.cell);
    }
    return cells;
}

class NearbyTest : public testing::Test {
  protected:
    TempDir dir;
    CellDatabase database = CellDatabase::openForImport(dir.file("cells.sqlite"));

    void import(const std::string& rows) {
        static int files = 0;
        const std::string path =
            dir.write("dump" + std::to_string(++files) + ".csv", kHeader + rows);
        (void)celldb::importDumps(database, {path});
    }

    NearbyResult find(geo::LatLon centre, double radius, int limit,
                      std::optional<CellKey> leaveOut = std::nullopt) {
        NearbyCells nearby(database);
        return nearby.find({centre, radius, limit, leaveOut});
    }
};

// Cells at known distances from a point in Hangzhou, nearest first; a dense cluster far
// away tests that widening stops once the limit is met.
TEST_F(NearbyTest, NearestFirstWithinTheRadiusUpToTheLimit) {
    const geo::LatLon hangzhou{30.25, 120.16};
    import(cellAt(1, 30.25, 120.16, 100, 0) + cellAt(2, 30.25, 120.16, 0, -450) +
           cellAt(3, 30.25, 120.16, -1400, 300) + cellAt(4, 30.25, 120.16, 2900, 2900) +
           cellAt(5, 30.25, 120.16, 15000, 0) +
           cellAt(6, 30.25, 120.16, 0, 0, 1'600'000'000, "LTE") + cellAt(6, 30.25, 120.16, 0, 0));
    struct Case {
        double radius;
        int limit;
        std::vector<long long> cells;
        bool more;
    };
    const std::vector<Case> cases = {
        {50, 10, {6, 6}, false},  // one mast, two radios, in key order
        {1'000, 10, {6, 6, 1, 2}, false},
        {1'000, 3, {6, 6, 1}, true},
        {5'000, 10, {6, 6, 1, 2, 3, 4}, false},  // 4 is 4.1 km away, on a diagonal
        {20'000, 10, {6, 6, 1, 2, 3, 4, 5}, false},
        {20'000, 1, {6}, true},
        {0, 10, {6, 6}, false},
    };
    for (const Case& c : cases) {
        const NearbyResult result = find(hangzhou, c.radius, c.limit);
        EXPECT_EQ(cellsOf(result), c.cells) << "radius " << c.radius << " limit " << c.limit;
        EXPECT_EQ(result.more, c.more) << "radius " << c.radius << " limit " << c.limit;
    }
    const NearbyResult result = find(hangzhou, 5'000, 10);
    ASSERT_EQ(result.cells.size(), 6U);
    EXPECT_EQ(result.cells[0].row.radio, "GSM");
    EXPECT_EQ(result.cells[1].row.radio, "LTE");
    EXPECT_NEAR(result.cells[3].distanceMetres, 450, 1);
    EXPECT_NEAR(result.cells[5].distanceMetres, 2900 * std::numbers::sqrt2, 5);
    EXPECT_EQ(result.cells[2].row.range, 500) << "details come from the cells table";
    EXPECT_EQ(result.cells[2].row.updated, 1'600'000'000);
}

TEST_F(NearbyTest, LeavesOutTheCellThePageShows) {
    import(cellAt(1, 30.25, 120.16) + cellAt(2, 30.25, 120.16, 200) +
           cellAt(1, 30.25, 120.16, 0, 0, 1'600'000'000, "LTE"));
    const NearbyResult result = find({30.25, 120.16}, 1'000, 10, CellKey{460, 0, 1, 1});
    EXPECT_EQ(cellsOf(result), std::vector<long long>{2}) << "every radio of the cell is left out";
}

// The grid has edges: the 180th meridian, the poles, and tile borders on both sides of
// zero, where truncation toward zero would differ from rounding down.
TEST_F(NearbyTest, FindsCellsAcrossTheGridsEdges) {
    struct Case {
        const char* where;
        geo::LatLon centre;
        double north;
        double east;
    };
    const std::vector<Case> cases = {
        {"east of the 180th meridian", {10, 179.9995}, 0, 300},
        {"west of the 180th meridian", {-10, -179.9995}, 0, -300},
        {"at the north pole", {89.9999, 40}, 0, 0},
        {"south across the equator", {0.001, 30}, -300, 0},
        {"west across the prime meridian", {45, 0.001}, 0, -300},
        {"on a tile border", {-33.87, 151.21}, 0, 0},
    };
    long long id = 0;
    for (const Case& c : cases) {
        import(cellAt(++id, c.centre.lat, c.centre.lon, c.north, c.east));
        const NearbyResult result = find(c.centre, 1'000, 10);
        EXPECT_EQ(cellsOf(result), std::vector<long long>{id}) << c.where;
    }
    const NearbyResult pole = find({89.9999, -140}, 1'000, 10);
    EXPECT_EQ(cellsOf(pole), std::vector<long long>{3}) << "the far side of the pole";
}

// The index computes tiles in SQL and the search in C++: both must agree everywhere.
TEST_F(NearbyTest, SqlAndSearchAgreeOnTiles) {
    const std::string sql =
        "SELECT " + celldb::tileExpression() + " FROM (SELECT ?1 AS lat, ?2 AS lon)";
    celldb::Statement tileOf(database.connection(), sql.c_str());
    const std::vector<geo::LatLon> points = {{-90, -180},
                                             {90, 180},
                                             {0, 0},
                                             {-0.005, -0.005},
                                             {0.01, 0.01},
                                             {-0.01, -0.01},
                                             {30.2899999999, 120.1600000001},
                                             {-33.87, 151.21},
                                             {89.99999, 179.99999},
                                             {45.675, -73.005}};
    for (const geo::LatLon& point : points) {
        tileOf.bind(1, point.lat).bind(2, point.lon);
        ASSERT_TRUE(tileOf.step());
        EXPECT_EQ(tileOf.integer(0),
                  celldb::tileId(celldb::tileRow(point.lat), celldb::tileColumn(point.lon)))
            << point.lat << ", " << point.lon;
        tileOf.reset();
    }
}

TEST_F(NearbyTest, IndexFollowsCellsThatMoveOrGo) {
    import(cellAt(1, 30.25, 120.16) + cellAt(2, 30.25, 120.16, 100));
    import(cellAt(1, 30.25, 120.16, 5'000, 0, 1'700'000'000));  // newer: the cell moved north
    EXPECT_EQ(cellsOf(find({30.25, 120.16}, 1'000, 10)), std::vector<long long>{2});
    const geo::LatLon north{30.25 + 5'000 / kMetresPerDegree, 120.16};
    EXPECT_EQ(cellsOf(find(north, 1'000, 10)), std::vector<long long>{1});
    database.connection().execute("DELETE FROM cells WHERE cell = 2");
    EXPECT_TRUE(find({30.25, 120.16}, 1'000, 10).cells.empty());
}

// A file from before the index is read without neighbours, and indexed by the next import.
TEST_F(NearbyTest, OlderFilesAreIndexedByTheNextImport) {
    import(cellAt(1, 30.25, 120.16));
    celldb::dropPositionIndex(database.connection());
    database.connection().execute("PRAGMA user_version = 1");
    {
        const auto older = CellDatabase::openForLookup(dir.file("cells.sqlite"));
        ASSERT_TRUE(older.has_value());
        NearbyCells nearby(*older);
        EXPECT_FALSE(nearby.find({{30.25, 120.16}, 1'000, 10}).indexed);
    }
    auto upgraded = CellDatabase::openForImport(dir.file("cells.sqlite"));
    EXPECT_TRUE(celldb::hasPositionIndex(upgraded.connection()));
    NearbyCells nearby(upgraded);
    EXPECT_EQ(cellsOf(nearby.find({{30.25, 120.16}, 1'000, 10})), std::vector<long long>{1});
}

TEST_F(NearbyTest, JsonCarriesIdentityDistanceAndStation) {
    import(cellAt(258, 30.25, 120.16, 0, 0, 1'600'000'000, "LTE"));
    const NearbyQuery query{{30.25, 120.16}, 1'000, 10, std::nullopt};
    NearbyCells nearby(database);
    const nlohmann::json json = nearbyToJson(query, nearby.find(query), 24);
    ASSERT_EQ(json["cells"].size(), 1U);
    const nlohmann::json& cell = json["cells"][0];
    EXPECT_EQ(cell["radio"], "LTE");
    EXPECT_EQ(cell["area"], 1);
    EXPECT_EQ(cell["enodeb"], 1);
    EXPECT_EQ(cell["sector"], 2);
    EXPECT_EQ(cell["distance_m"], 0);
    EXPECT_EQ(json["more"], false);
    EXPECT_EQ(json["radius_m"], 1000.0);
}

TEST(NearbyRequestTest, ReadsParametersAndNamesWhatIsWrong) {
    struct Case {
        NearbyParameters parameters;
        std::string error;  // empty: read
    };
    const std::vector<Case> cases = {
        {{"30.25", "120.16", std::nullopt, std::nullopt}, ""},
        {{"-90", "180", "0", "1"}, ""},
        {{"30.25", "120.16", "20000", "500"}, ""},
        {{std::nullopt, "120.16", std::nullopt, std::nullopt}, "lat is missing"},
        {{"30.25", std::nullopt, std::nullopt, std::nullopt}, "lon is missing"},
        {{"30,25", "120.16", std::nullopt, std::nullopt}, "lat \"30,25\" is not a number"},
        {{" 30.25", "120.16", std::nullopt, std::nullopt}, "lat \" 30.25\" is not a number"},
        {{"nan", "120.16", std::nullopt, std::nullopt}, "lat \"nan\" is not a number"},
        {{"30", "inf", std::nullopt, std::nullopt}, "lon \"inf\" is not a number"},
        {{"30", "1e999", std::nullopt, std::nullopt}, "lon \"1e999\" is not a number"},
        {{"90.0001", "0", std::nullopt, std::nullopt}, "lat \"90.0001\" is out of range"},
        {{"0", "-181", std::nullopt, std::nullopt}, "lon \"-181\" is out of range"},
        {{"0", "0", "20001", std::nullopt}, "radius \"20001\" is out of range: from 0 to 20000"},
        {{"0", "0", "-1", std::nullopt}, "radius \"-1\" is out of range"},
        {{"0", "0", std::nullopt, "0"}, "limit \"0\" is out of range: from 1 to 500"},
        {{"0", "0", std::nullopt, "2.5"}, "limit \"2.5\" is not a whole number"},
        {{"0", "0", std::nullopt, "\x1b[2J"}, "limit \"\\x1B[2J\" is not a number"},
    };
    for (const Case& c : cases) {
        const NearbyRequest request = readNearbyRequest(c.parameters);
        if (c.error.empty()) {
            EXPECT_TRUE(std::holds_alternative<NearbyQuery>(request))
                << std::get<std::string>(request);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(request)) << c.error;
            EXPECT_EQ(std::get<std::string>(request).rfind(c.error, 0), 0U)
                << std::get<std::string>(request);
        }
    }
    const auto query =
        std::get<NearbyQuery>(readNearbyRequest({"30.25", "120.16", std::nullopt, std::nullopt}));
    EXPECT_EQ(query.radiusMetres, 1'000);
    EXPECT_EQ(query.limit, 100);
    EXPECT_DOUBLE_EQ(query.centre.lat, 30.25);
}

TEST(NearbyRequestTest, PageNeighboursCentreOnTheCellOrItsArea) {
    celldb::LookupResult found;
    found.cells.push_back({{"LTE", 460, 0, 1, 258, 120.16, 30.25, 5'000, 3, 0, 0}, "x.csv"});
    const auto aroundCell = neighboursOfLookup({460, 0, 1, 258}, found);
    ASSERT_TRUE(aroundCell.has_value());
    EXPECT_DOUBLE_EQ(aroundCell->centre.lat, 30.25);
    EXPECT_EQ(aroundCell->radiusMetres, 10'000) << "three ranges, at most 10 km";
    EXPECT_EQ(aroundCell->limit, kPageNeighbours);
    ASSERT_TRUE(aroundCell->leaveOut.has_value());
    EXPECT_EQ(aroundCell->leaveOut->cell, 258);

    celldb::LookupResult area;
    area.area = celldb::AreaEstimate{{31.23, 121.47}, 300, 2, {"GSM"}};
    const auto aroundArea = neighboursOfLookup({460, 0, 1, 9}, area);
    ASSERT_TRUE(aroundArea.has_value());
    EXPECT_EQ(aroundArea->radiusMetres, 2'000) << "at least 2 km";
    EXPECT_FALSE(aroundArea->leaveOut.has_value());

    EXPECT_FALSE(neighboursOfLookup({460, 0, 1, 9}, {}).has_value());
}

}  // namespace
}  // namespace cellspot::nearby
