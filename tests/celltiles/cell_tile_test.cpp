/*
 * Builds cell tiles from a small database and compares what a separate decoder reads back with
 * cells the tests know in advance. The fixture fills the database from a CSV dump and one row put
 * straight into learnt_cells; a test then picks a tile with tileOf, turns a query into a
 * CellFilter with readCellFilter, and decodes the result of cellTile. Close tiles hold one feature
 * per cell in a cells layer, while far tiles and those over the feature limit hold counts in a
 * clusters layer. CellPoints must be read after a test has added its cells, which is why decoded
 * reads them on each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../celldb/temp_dir.h"
#include "celldb/importer.h"
#include "celldb/sqlite.h"
#include "celltiles/cell_tile.h"
#include "decoded_tile.h"

// Tiles are read back by the reference JavaScript reader (@mapbox/vector-tile), so the test
// checks the format, not this project's idea of it.
namespace cellspot::celltiles {
namespace {

using celldb::CellDatabase;
using celldb::testing_support::kHeader;
using celldb::testing_support::TempDir;
using testing_support::clusteredCount;
using testing_support::decodedTile;

// Maps a point to the Web Mercator tile that holds it: x grows eastward from longitude -180 and y
// southward from the north edge. At zoom 14 longitude 120.1551 gives 300.1551 / 360 * 16384 =
// 13660.39, so x is 13660. The casts drop the fraction, which equals rounding down only while the
// values are not negative, so latitudes must stay within about 85.05 degrees of the equator and
// longitudes from -180 to below 180.
basemap::TileAddress tileOf(double lat, double lon, int zoom) {
    const double scale = std::ldexp(1.0, zoom);
    const double radians = lat * std::numbers::pi / 180.0;
    const double y =
        (1.0 - std::log(std::tan(radians) + 1.0 / std::cos(radians)) / std::numbers::pi) / 2.0;
    return {zoom, static_cast<long long>((lon + 180.0) / 360.0 * scale),
            static_cast<long long>(y * scale)};
}

// Four cells of four operators around one point in Hangzhou, one far away, and a cell only
// the user's own observations know.
constexpr double kLat = 30.2741;
constexpr double kLon = 120.1551;
// Fields run radio, mcc, net, area, cell, unit, lon, lat, range, samples, changeable, created,
// updated, averageSignal, so longitude comes before latitude. The CDMA row carries a system id,
// 13824, where the others carry an MNC. The updated times spread from 1600000000 to 1710000000 so
// that a since filter can split the rows.
constexpr const char* kRows =
    "LTE,460,0,22547,123456789,,120.1551,30.2741,800,3,1,1500000000,1700000000,0\n"
    "GSM,460,1,4321,12345,,120.1561,30.2745,1500,3,1,1500000000,1600000000,0\n"
    "CDMA,460,13824,1,3456,,120.1541,30.2735,2000,3,1,1500000000,1650000000,0\n"
    "NR,460,15,9000,4886718345,,120.1555,30.2739,300,3,1,1500000000,1710000000,0\n"
    "GSM,460,0,1,1,,116.4,39.9,500,3,1,1500000000,1700000000,0\n";

class CellTileTest : public testing::Test {
  protected:
    TempDir dir;
    // Must stay below dir, which its initialiser uses for both the database file and the dump.
    CellDatabase database = [this] {
        CellDatabase opened = CellDatabase::openForImport(dir.file("cells.sqlite"));
        (void)celldb::importDumps(opened, {dir.write("dump.csv", kHeader + std::string(kRows))});
        // No columns are named, so the 17 values must follow the table's own order, here with
        // latitude before longitude. The times are in milliseconds: 1720000000000 counts as
        // 1720000000 seconds for a since filter.
        opened.connection().execute(
            "INSERT INTO learnt_cells VALUES (460, 0, 22547, 777, 'LTE', 30.2743, 120.1553, NULL, "
            "NULL, 120.0, 0, 9, 0, 1690000000000, 1720000000000, 0, NULL)");
        return opened;
    }();

    // The tile decoded by the reference reader.
    nlohmann::json decoded(const basemap::TileAddress& address, const CellFilter& filter = {},
                           const CellTileOptions& options = {}) {
        const CellPoints points = CellPoints::read(database);
        return decodedTile(cellTile(database, points, address, filter, options), address,
                           dir.file("tile.mvt"));
    }
};

// Names each cell by radio, operator and id, sorted as text so that a test need not know the order
// of features in the tile; in that order 123456789 comes before 777. A tile without a cells layer
// gives an empty list, which is how a filter that keeps nothing shows.
std::vector<std::string> cellNames(const nlohmann::json& tile) {
    std::vector<std::string> names;
    if (!tile["layers"].contains("cells")) {
        return names;
    }
    for (const auto& feature : tile["layers"]["cells"]["features"]) {
        names.push_back(feature["properties"]["radio"].get<std::string>() + " " +
                        feature["properties"]["operator"].get<std::string>() + " " +
                        std::to_string(feature["properties"]["cell"].get<long long>()));
    }
    std::ranges::sort(names);
    return names;
}

TEST_F(CellTileTest, ACloseTileHoldsEachCellWithItsProperties) {
    const nlohmann::json tile = decoded(tileOf(kLat, kLon, 14));
    const nlohmann::json& layer = tile["layers"]["cells"];
    EXPECT_EQ(layer["version"], 2);
    EXPECT_EQ(layer["extent"], 4096);
    EXPECT_FALSE(tile["layers"].contains("clusters"));
    EXPECT_EQ(cellNames(tile), (std::vector<std::string>{"CDMA telecom 3456", "GSM unicom 12345",
                                                         "LTE mobile 123456789", "LTE mobile 777",
                                                         "NR broadnet 4886718345"}));
    // The checks inside run only for a cell that is present; the list of names compared above
    // proves that none was skipped.
    for (const auto& feature : layer["features"]) {
        const auto& properties = feature["properties"];
        SCOPED_TRACE(properties.dump());
        EXPECT_EQ(feature["type"], "Point");
        if (properties["cell"] == 123456789) {
            EXPECT_EQ(properties["mcc"], 460);
            EXPECT_EQ(properties["mnc"], 0);
            EXPECT_EQ(properties["lac"], 22547);
            // An LTE cell id is the eNB number times 256 plus the cell's own number: 482253 * 256
            // + 21 = 123456789.
            EXPECT_EQ(properties["site"], 482253);  // the eNB
            EXPECT_EQ(properties["learnt"], false);
            EXPECT_EQ(properties["range"], 800);
            // Placed to within a tile unit (under a metre at zoom 14).
            EXPECT_NEAR(feature["point"][0].get<double>(), kLon, 2e-5);
            EXPECT_NEAR(feature["point"][1].get<double>(), kLat, 2e-5);
        }
        if (properties["cell"] == 777) {
            EXPECT_EQ(properties["learnt"], true);
            EXPECT_EQ(properties["range"], 120);
        }
        if (properties["cell"] == 4886718345) {
            // The 36-bit id 4886718345 is 0x123456789; dropping its low 12 bits leaves 0x123456,
            // which is 1193046.
            EXPECT_EQ(properties["site"], 1193046);  // the gNB, 24 bits
        }
        if (properties["radio"] == "GSM" || properties["radio"] == "CDMA") {
            EXPECT_FALSE(properties.contains("site"));
        }
    }
}

// Names within one parameter widen the choice and separate parameters narrow it: source=dump with
// radio=LTE drops both the learnt LTE cell and the dump's other radios. A cell updated at exactly
// the since second is kept, as the LTE row at 1700000000 shows.
TEST_F(CellTileTest, FiltersKeepTheCellsAsked) {
    struct Case {
        const char* name;
        std::map<std::string, std::string, std::less<>> query;
        std::vector<std::string> cells;
    };
    const std::vector<Case> cases = {
        {"移动", {{"operator", "mobile"}}, {"LTE mobile 123456789", "LTE mobile 777"}},
        {"联通 and 电信",
         {{"operator", "unicom,telecom"}},
         {"CDMA telecom 3456", "GSM unicom 12345"}},
        {"广电", {{"operator", "broadnet"}}, {"NR broadnet 4886718345"}},
        {"others", {{"operator", "other"}}, {}},
        {"radios", {{"radio", "GSM,NR"}}, {"GSM unicom 12345", "NR broadnet 4886718345"}},
        {"learnt", {{"source", "learnt"}}, {"LTE mobile 777"}},
        {"from the dump", {{"source", "dump"}, {"radio", "LTE"}}, {"LTE mobile 123456789"}},
        {"updated since",
         {{"since", "1700000000"}},
         {"LTE mobile 123456789", "LTE mobile 777", "NR broadnet 4886718345"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto filter = readCellFilter(c.query);
        ASSERT_TRUE(std::holds_alternative<CellFilter>(filter));
        EXPECT_EQ(cellNames(decoded(tileOf(kLat, kLon, 14), std::get<CellFilter>(filter))),
                  c.cells);
    }
}

// A refused query comes back as text in place of a filter. The text quotes the one value at fault,
// cmcc and not the whole list, and lte is refused because radio names are matched with their case.
TEST_F(CellTileTest, AFilterItCannotReadIsNamed) {
    struct Case {
        std::map<std::string, std::string, std::less<>> query;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {{{"operator", "mobile,cmcc"}},
         "operator “cmcc” is none of mobile, unicom, telecom, broadnet, other"},
        {{{"radio", "lte"}}, "radio “lte” is none of GSM, UMTS, CDMA, LTE, NR"},
        {{{"source", "mine"}}, "source “mine” is neither dump nor learnt"},
        {{{"since", "last year"}}, "since “last year” is not a time in Unix seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto filter = readCellFilter(c.query);
        ASSERT_TRUE(std::holds_alternative<std::string>(filter));
        EXPECT_EQ(std::get<std::string>(filter), c.reason);
    }
}

// Zoom 4 counts 6: the four Hangzhou rows, the Beijing row and the learnt cell. Zoom 10 loses
// Beijing and counts 5. Filters apply before the counting, so GSM at zoom 4 leaves 2, one cell in
// each city.
TEST_F(CellTileTest, FarTilesCountCellsInClusters) {
    struct Case {
        int zoom;
        std::map<std::string, std::string, std::less<>> query;
        std::int64_t count;
    };
    // Zoom 4 holds Hangzhou and Beijing in one tile; zoom 10 holds Hangzhou's alone.
    EXPECT_EQ(tileOf(kLat, kLon, 4).x, tileOf(39.9, 116.4, 4).x);
    EXPECT_EQ(tileOf(kLat, kLon, 4).y, tileOf(39.9, 116.4, 4).y);
    const std::vector<Case> counts = {
        {4, {}, 6},
        {10, {}, 5},
        {10, {{"operator", "mobile"}}, 2},
        {10, {{"source", "learnt"}}, 1},
        {4, {{"radio", "GSM"}}, 2},
    };
    for (const Case& c : counts) {
        SCOPED_TRACE(c.zoom);
        const auto filter = std::get<CellFilter>(readCellFilter(c.query));
        const nlohmann::json tile = decoded(tileOf(kLat, kLon, c.zoom), filter);
        EXPECT_FALSE(tile["layers"].contains("cells"));
        EXPECT_EQ(clusteredCount(tile), c.count);
    }
}

TEST_F(CellTileTest, ATileOverTheLimitHoldsClustersInstead) {
    // A block of cells 10 m apart around the middle of the tile that holds the others.
    const basemap::TileAddress address = tileOf(kLat, kLon, 14);
    const double scale = std::ldexp(1.0, address.zoom);
    // The tile's centre, by the inverse of tileOf: with x 13660 the longitude is 13660.5 / 16384 *
    // 360 - 180 = 120.1575. Starting from the middle keeps the whole block inside one tile.
    const double middleLon = (static_cast<double>(address.x) + 0.5) / scale * 360.0 - 180.0;
    const double middleLat =
        std::atan(std::sinh(std::numbers::pi *
                            (1.0 - 2.0 * (static_cast<double>(address.y) + 0.5) / scale))) *
        180.0 / std::numbers::pi;
    std::string rows;
    constexpr int kCells = 6000;
    constexpr int kColumns = 80;
    // Lays out 80 columns and 75 rows. The offsets reach 0.004 degrees in longitude and 0.0037 in
    // latitude, well inside half a tile, which is about 0.011 by 0.0095 degrees. The ids run from
    // 1000 to 6999 without repeats, so each row is a cell of its own.
    for (int i = 0; i < kCells; ++i) {
        rows += "LTE,460,0,1," + std::to_string(1000 + i) + ",," +
                std::to_string(middleLon + 0.0001 * (i % kColumns - kColumns / 2)) + "," +
                std::to_string(middleLat + 0.0001 * (i / kColumns - kCells / kColumns / 2)) +
                ",500,3,1,1500000000,1700000000,0\n";
    }
    (void)celldb::importDumps(database, {dir.write("many.csv", kHeader + rows)});
    const nlohmann::json tile = decoded(address);
    EXPECT_FALSE(tile["layers"].contains("cells"));
    EXPECT_LE(tile["layers"]["clusters"]["features"].size(), kMostFeatures);
    EXPECT_EQ(clusteredCount(tile), kCells + 5);  // and the four cells and the learnt one

    CellTileOptions options;
    // With a limit above 6005 the same tile lists its cells one by one, which shows that the limit
    // and not the zoom chose clusters before.
    options.mostFeatures = 100'000;
    EXPECT_EQ(decoded(address, {}, options)["layers"]["cells"]["features"].size(), kCells + 5);
}

// A cell of the fixture as the test itself knows it, to count by hand what a tile's
// clusters must add up to.
struct KnownCell {
    double lat = 0;
    double lon = 0;
    std::string radio;
    std::string group;
    bool learnt = false;
    std::int64_t updated = 0;
};

struct KnownFilter {
    std::vector<std::string> groups;  // empty: every operator
    std::vector<std::string> radios;  // empty: every radio
    int learnt = -1;                  // -1 either, 0 the dumps' only, 1 learnt only
    std::int64_t since = 0;

    // All four conditions must hold. With learnt at -1 the third passes for either kind; at 0 it
    // keeps cells whose learnt is false, and at 1 those whose learnt is true. The since bound is
    // inclusive.
    [[nodiscard]] bool keeps(const KnownCell& cell) const {
        const auto listed = [](const std::vector<std::string>& list, const std::string& value) {
            return list.empty() || std::ranges::find(list, value) != list.end();
        };
        return listed(groups, cell.group) && listed(radios, cell.radio) &&
               (learnt < 0 || (learnt == 1) == cell.learnt) && cell.updated >= since;
    }
};

// Per square of the tile's 64 x 64 grid, how many of the cells the filter keeps; the counts
// in rising order.
std::vector<std::int64_t> countedByHand(const std::vector<KnownCell>& cells,
                                        const basemap::TileAddress& address,
                                        const KnownFilter& filter) {
    const double scale = std::ldexp(1.0, address.zoom);
    std::map<int, std::int64_t> squares;
    for (const KnownCell& cell : cells) {
        if (!filter.keeps(cell)) {
            continue;
        }
        const double radians = cell.lat * std::numbers::pi / 180.0;
        const double mercator = std::log(std::tan(radians) + 1.0 / std::cos(radians));
        // The position inside the tile in 64ths of its width. At zoom 12 longitude 120.15 lies at
        // 3415.04 tiles, so in tile 3415 it falls at 0.04 * 64 = 2.56, column 2.
        const double x = ((cell.lon + 180.0) / 360.0 * scale - static_cast<double>(address.x)) * 64;
        const double y =
            ((1.0 - mercator / std::numbers::pi) / 2.0 * scale - static_cast<double>(address.y)) *
            64;
        // Cells of other tiles fall outside 0 to 64 and are left out. The check comes before the
        // casts because they truncate toward zero: -0.5 would become 0 and count in the first
        // square.
        if (x >= 0 && x < 64 && y >= 0 && y < 64) {
            ++squares[static_cast<int>(y) * 64 + static_cast<int>(x)];
        }
    }
    std::vector<std::int64_t> counts;
    counts.reserve(squares.size());
    for (const auto& [square, count] : squares) {
        counts.push_back(count);
    }
    std::ranges::sort(counts);
    return counts;
}

// Sorted to match countedByHand, so squares are compared by count and not by position. A tile
// without clusters gives an empty list, equal to the hand count when the filter keeps nothing
// there.
std::vector<std::int64_t> clusterCounts(const nlohmann::json& tile) {
    std::vector<std::int64_t> counts;
    if (tile["layers"].contains("clusters")) {
        for (const auto& feature : tile["layers"]["clusters"]["features"]) {
            counts.push_back(feature["properties"]["count"].get<std::int64_t>());
        }
    }
    std::ranges::sort(counts);
    return counts;
}

TEST_F(CellTileTest, ClustersCountExactlyTheCellsEveryFilterKeeps) {
    // The fixture's own cells, then 900 at random around Hangzhou and 40 learnt ones.
    std::vector<KnownCell> known = {
        {30.2741, 120.1551, "LTE", "mobile", false, 1'700'000'000},
        {30.2745, 120.1561, "GSM", "unicom", false, 1'600'000'000},
        {30.2735, 120.1541, "CDMA", "telecom", false, 1'650'000'000},
        {30.2739, 120.1555, "NR", "broadnet", false, 1'710'000'000},
        {39.9, 116.4, "GSM", "mobile", false, 1'700'000'000},
        {30.2743, 120.1553, "LTE", "mobile", true, 1'720'000'000},
    };
    struct Network {
        const char* radio;
        int mnc;
        const char* group;
    };
    const std::vector<Network> networks = {
        {"LTE", 0, "mobile"},   {"NR", 0, "mobile"},    {"GSM", 1, "unicom"},
        {"UMTS", 1, "unicom"},  {"LTE", 11, "telecom"}, {"CDMA", 13'830, "telecom"},
        {"NR", 15, "broadnet"}, {"CDMA", 100, "other"},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lat(30.1, 30.5);
    std::uniform_real_distribution<double> lon(119.95, 120.35);
    std::uniform_int_distribution<std::int64_t> updated(1'500'000'000, 1'730'000'000);
    std::uniform_int_distribution<std::size_t> network(0, networks.size() - 1);
    std::string rows;
    for (int i = 0; i < 940; ++i) {
        const Network& picked = networks[network(random)];
        const KnownCell cell{lat(random),  lon(random), picked.radio,
                             picked.group, i >= 900,    updated(random)};
        known.push_back(cell);
        // Area 7 with ids from 50000 up gives every generated cell its own key, apart from the
        // fixture's, so known lists exactly what the database holds.
        const std::string key = std::to_string(picked.mnc) + ", 7, " + std::to_string(50'000 + i);
        if (cell.learnt) {
            // This table takes latitude first and milliseconds, while the dump row below takes
            // longitude first and seconds.
            database.connection().execute(("INSERT INTO learnt_cells VALUES (460, " + key + ", '" +
                                           cell.radio + "', " + std::to_string(cell.lat) + ", " +
                                           std::to_string(cell.lon) +
                                           ", NULL, NULL, 300.0, 0, 4, 0, 1600000000000, " +
                                           std::to_string(cell.updated * 1000) + ", 0, NULL)")
                                              .c_str());
        } else {
            rows += std::string(picked.radio) + ",460," + std::to_string(picked.mnc) + ",7," +
                    std::to_string(50'000 + i) + ",," + std::to_string(cell.lon) + "," +
                    std::to_string(cell.lat) + ",500,3,1,1500000000," +
                    std::to_string(cell.updated) + ",0\n";
        }
    }
    (void)celldb::importDumps(database, {dir.write("more.csv", kHeader + rows)});
    // A square at zoom 12 is about 0.00137 degrees wide, and the lost digits can still move a cell
    // across its edge, so the hand count must use the positions as they were stored.
    for (KnownCell& cell : known) {  // std::to_string kept six decimals
        cell.lat = std::round(cell.lat * 1e6) / 1e6;
        cell.lon = std::round(cell.lon * 1e6) / 1e6;
    }

    struct Case {
        const char* name;
        std::map<std::string, std::string, std::less<>> query;
        KnownFilter filter;
    };
    const std::vector<Case> cases = {
        {"every cell", {}, {{}, {}, -1, 0}},
        {"移动", {{"operator", "mobile"}}, {{"mobile"}, {}, -1, 0}},
        {"电信 and others", {{"operator", "telecom,other"}}, {{"telecom", "other"}, {}, -1, 0}},
        {"CDMA and NR", {{"radio", "CDMA,NR"}}, {{}, {"CDMA", "NR"}, -1, 0}},
        {"learnt", {{"source", "learnt"}}, {{}, {}, 1, 0}},
        {"the dumps' since 2022",
         {{"source", "dump"}, {"since", "1650000000"}},
         {{}, {}, 0, 1'650'000'000}},
        {"联通 UMTS and LTE since 2023",
         {{"operator", "unicom"}, {"radio", "UMTS,LTE"}, {"since", "1700000000"}},
         {{"unicom"}, {"UMTS", "LTE"}, -1, 1'700'000'000}},
    };
    // Zoom 12 clusters as a tile over the limit (here, any cell at all) does.
    CellTileOptions fewFeatures;
    fewFeatures.mostFeatures = 0;
    // Must come after the inserts and the import above; the 35 tiles below then share one reading.
    const CellPoints points = CellPoints::read(database);
    // At zooms 11 and 12 a tile is only 0.176 and 0.088 degrees wide against a spread of 0.4, so
    // part of the cells lie beyond its edges and must not be counted. Zoom 4 also takes in the
    // Beijing cell.
    for (const int zoom : {4, 7, 9, 11, 12}) {
        const basemap::TileAddress address = tileOf(30.3, 120.15, zoom);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at zoom " + std::to_string(zoom));
            const auto filter = std::get<CellFilter>(readCellFilter(c.query));
            const nlohmann::json tile =
                decodedTile(cellTile(database, points, address, filter, fewFeatures), address,
                            dir.file("tile.mvt"));
            const std::vector<std::int64_t> expected = countedByHand(known, address, c.filter);
            EXPECT_EQ(clusterCounts(tile), expected);
        }
    }
}

TEST_F(CellTileTest, AnEmptyTileHasNoLayers) {
    // No cell lies there, and the southern latitude gives y 10490, past the middle of the 16384
    // rows. The decoder still returns a layers object, with nothing in it.
    const nlohmann::json tile = decoded(tileOf(-45, -120, 14));
    EXPECT_TRUE(tile["layers"].empty());
}

}  // namespace
}  // namespace cellspot::celltiles
