/*
 * Checks which road and which town a StreetFinder names for a point, on maps laid out in metres
 * around one centre so that each expected distance can be worked out by hand. Most lookups go to
 * one city map that the fixture writes once; the tests of zoom choice and of damaged packages
 * write their own. The last test goes one step further and checks what addStreets puts into a
 * lookup's JSON from the same finder.
 */
#include "streets/street_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "../celldb/temp_dir.h"
#include "streets/street_json.h"
#include "vector_map_builder.h"

namespace cellspot::streets {
namespace {

using celldb::testing_support::TempDir;
using testing_support::LonLat;
using testing_support::MapFeature;
using testing_support::offset;

const LonLat kCentre{120.1551, 30.2741};

// Both ends are metres east and north of kCentre, so a road with equal north values runs due east
// and its distance from a point is a plain subtraction.
MapFeature road(std::vector<std::pair<std::string, std::string>> tags, double east0, double north0,
                double east1, double north1) {
    return {
        "roads", std::move(tags), {offset(kCentre, east0, north0), offset(kCentre, east1, north1)}};
}

MapFeature label(std::vector<std::pair<std::string, std::string>> tags, double east, double north) {
    return {"places", std::move(tags), {offset(kCentre, east, north)}};
}

// Named roads, an unnamed one and a named railway; a town, a neighbourhood and labels of
// wider places.
std::vector<MapFeature> cityFeatures() {
    // The layout sets decoys nearer to the centre than the right answers: an unnamed road at 0 m
    // and a railway at 50 m before the avenue at 200 m, and country and city labels at 100 m and
    // 300 m before the town at 2000 m. The neighbourhood carries its kind under "pmap:kind", so
    // that key has to be read as well.
    return {
        road({{"kind", "major_road"}, {"name", "Yangli Avenue"}, {"name:zh-Hans", "样例大道"}},
             -2000, 200, 2000, 200),
        road({{"kind", "minor_road"}, {"name", "Shili Road"}, {"name:zh", "示例路"}}, -600, -2000,
             -600, 2000),
        road({{"kind", "minor_road"}, {"name", "Plain Street"}}, -2000, -700, 2000, -700),
        road({{"kind", "minor_road"}}, -2000, 0, 2000, 0),
        road({{"kind", "rail"}, {"name", "沪杭铁路"}}, -2000, 50, 2000, 50),
        label({{"kind", "locality"}, {"name", "Shili"}, {"name:zh", "示例镇"}}, 2000, 0),
        label({{"pmap:kind", "neighbourhood"}, {"name", "东村"}}, 0, -3500),
        label({{"kind", "locality"}, {"kind_detail", "city"}, {"name", "杭州市"}}, 300, 0),
        label({{"kind", "country"}, {"name", "中国"}}, 100, 0),
    };
}

StreetFinder finderOf(const std::string& path) {
    // The lambda copies the path, so the finder does not depend on the caller's string staying
    // alive.
    return StreetFinder([path] { return vectorMapsOnMachine(path, ""); });
}

// An empty {} in a table leaves the name null, which means that nothing may be found.
struct Expected {
    const char* name = nullptr;  // none near
    double metres = 0;
};

void expectName(const std::optional<NearbyName>& found, const Expected& expected) {
    if (expected.name == nullptr) {
        // GoogleTest evaluates the streamed message only when the check fails, that is when a name
        // is there, so an empty optional is not dereferenced.
        EXPECT_FALSE(found.has_value()) << found->name;
        return;
    }
    // ASSERT leaves this helper only, not the calling test: the lines below are skipped and the
    // caller's loop goes on to its next case.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, expected.name);
    EXPECT_NEAR(found->distanceMetres, expected.metres, 2.0);
}

class StreetFinderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir();
        // The same features go in at both zooms, and the tests only read the package, so one copy
        // serves the whole suite.
        testing_support::writeVectorArchive(folder_->file("city.pmtiles"), cityFeatures(),
                                            {12, 15});
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string cityPath() { return folder_->file("city.pmtiles"); }
    static TempDir* folder_;
};

TempDir* StreetFinderTest::folder_ = nullptr;

TEST_F(StreetFinderTest, NamesTheNearestNamedRoadWithin500Metres) {
    struct Case {
        const char* what;
        double east;
        double north;
        Expected road;
    };
    // Distances follow from the layout: at 300 m north the avenue at 200 is 100 m away, and at
    // 2300 m east it is 300 m past the avenue's end at 2000. The two limit cases stand at 699 -
    // 200 = 499 m and 702 - 200 = 502 m.
    const Case cases[] = {
        {"unnamed road and railway nearer, left out", 0, 0, {"样例大道", 200}},
        {"name:zh-Hans before name", 0, 300, {"样例大道", 100}},
        {"name:zh before name", -500, 0, {"示例路", 100}},
        {"only a name", 0, -550, {"Plain Street", 150}},
        {"past a road's end: to its last point", 2300, 200, {"样例大道", 300}},
        {"just within 500 m", 0, 699, {"样例大道", 499}},
        {"just beyond 500 m", 0, 702, {}},
        {"nothing named near", 1000, 1000, {}},
    };
    const StreetFinder finder = finderOf(cityPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LonLat at = offset(kCentre, c.east, c.north);
        expectName(finder.find(at.lat, at.lon).road, c.road);
    }
}

TEST_F(StreetFinderTest, NamesTheNearestTownOrNeighbourhoodWithin3Kilometres) {
    struct Case {
        const char* what;
        double east;
        double north;
        Expected locality;
    };
    // The town is 2000 m east and the neighbourhood 3500 m south of the centre. From 990 m west
    // the town is 2990 m away; from the last point the town is about 4.6 km and the neighbourhood
    // about 5.1 km away.
    const Case cases[] = {
        {"a town, not the city or country labels nearer", 0, 0, {"示例镇", 2000}},
        {"a neighbourhood", 0, -3000, {"东村", 500}},
        {"just within 3 km", -990, 0, {"示例镇", 2990}},
        {"beyond 3 km of both", -2500, 1000, {}},
    };
    const StreetFinder finder = finderOf(cityPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LonLat at = offset(kCentre, c.east, c.north);
        expectName(finder.find(at.lat, at.lon).locality, c.locality);
    }
}

TEST_F(StreetFinderTest, CreditsTheMapTheWordsComeFrom) {
    const StreetPlace place = finderOf(cityPath()).find(kCentre.lat, kCentre.lon);
    // The road and the town come from the same package, which is credited once and not once for
    // each name.
    ASSERT_EQ(place.sources.size(), 1U);
    EXPECT_EQ(place.sources[0].name, "测试地图");
    EXPECT_EQ(place.sources[0].attribution, "© OSM");
    EXPECT_EQ(place.sources[0].path, cityPath());
    EXPECT_EQ(place.sources[0].date.size(), 10U);
    EXPECT_EQ(nearWords(place), "示例镇 样例大道附近");
}

TEST_F(StreetFinderTest, ReadsTheHighestZoomAndNeighbouringTiles) {
    // The point sits 50 m west of a tile's east edge at zoom 15; the road lies 100 m east
    // of that edge, in the next tile only. Zoom 12 names another road, nearer.
    const auto [wx, wy] = testing_support::worldOf(kCentre);
    // 32768 is 2^15, the number of tiles across the world at zoom 15. The centre is at about
    // 27320.78 tiles, so rounding up gives the east edge of its tile, 27321, as a fraction of the
    // world; the next line turns that back into degrees.
    const double edge = std::ceil(wx * 32768) / 32768;
    const double edgeLon = edge * 360 - 180;
    const LonLat onEdge{edgeLon, kCentre.lat};
    const LonLat at = offset(onEdge, -50, 0);
    // The unnamed road through the point makes the point's own tile exist without offering a name,
    // so the answer can come only from the neighbouring tile: 50 m to the edge and 100 m beyond it
    // make 150 m.
    const std::vector<MapFeature> high = {
        {"roads",
         {{"kind", "minor_road"}, {"name", "边界路"}},
         {offset(onEdge, 100, -300), offset(onEdge, 100, 300)}},
        {"roads", {{"kind", "minor_road"}}, {offset(at, 0, -100), offset(at, 0, 100)}}};
    // This road passes through the point itself, so a finder that read zoom 12 would name it at 0
    // m.
    const std::vector<MapFeature> low = {{"roads",
                                          {{"kind", "minor_road"}, {"name", "低层路"}},
                                          {offset(at, 0, -300), offset(at, 0, 300)}}};
    const TempDir folder;
    const std::string path = folder.file("zooms.pmtiles");
    testing_support::writeVectorArchive(path, {{12, low}, {15, high}});
    expectName(finderOf(path).find(at.lat, at.lon).road, {"边界路", 150});
}

TEST(StreetFinder, ADamagedOrMissingTileNamesNothingAndDoesNotFail) {
    const TempDir folder;
    const auto [wx, wy] = testing_support::worldOf(kCentre);
    // The cast drops the fraction, which gives the index of the tile that holds the centre.
    const auto x = static_cast<std::uint32_t>(wx * 32768);
    const auto y = static_cast<std::uint32_t>(wy * 32768);
    // Writes a package with a single tile, its bytes stored under the stated compression without
    // being compressed here. That is how the plain garbage becomes a bad gzip tile.
    const auto archive = [&](const std::string& name, const std::string& tile,
                             pmtiles::Compression compression) {
        pmtiles::ArchiveWriter writer(pmtiles::TileType::Mvt, compression);
        writer.add(15, x, y, tile);
        (void)writer.write(folder.file(name));
        return folder.file(name);
    };
    // Read as protobuf, the start announces a field of 127 bytes, far more than the text that
    // follows.
    const std::string garbage = "\x1a\x7f not a layer at all";
    struct Case {
        const char* what;
        std::string path;
    };
    // The cases damage different layers: the tile's bytes, its compression, the tile's presence
    // and the package itself. The missing-tile package holds only a tile four columns east, which
    // begins about 3.4 km from the centre, beyond the 3 km searched for towns.
    const std::vector<Case> cases = {
        {"field cut short", archive("short.pmtiles", garbage, pmtiles::Compression::None)},
        {"bad gzip", archive("gzip.pmtiles", garbage, pmtiles::Compression::Gzip)},
        {"a sound tile cut short",
         archive("geometry.pmtiles",
                 testing_support::encodeTile({road({{"name", "x"}}, 0, 0, 10, 0)}, 15, x, y)
                     .substr(0, 40),
                 pmtiles::Compression::None)},
        {"tile missing",
         archive("missing.pmtiles", testing_support::encodeTile(cityFeatures(), 15, x + 4, y),
                 pmtiles::Compression::None)},
        {"not a package", folder.write("text.pmtiles", "hello")},
        {"no file", folder.file("none.pmtiles")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StreetPlace place = finderOf(c.path).find(kCentre.lat, kCentre.lon);
        EXPECT_TRUE(place.empty());
        EXPECT_TRUE(place.sources.empty());
    }
}

TEST_F(StreetFinderTest, AnAreaEstimateOrAWideCellIsGivenNoStreet) {
    const StreetFinder finder = finderOf(cityPath());
    celldb::LookupResult result;
    celldb::CellHit narrow;
    narrow.row.lat = kCentre.lat;
    narrow.row.lon = kCentre.lon;
    narrow.row.range = 800;
    celldb::CellHit wide = narrow;
    wide.row.range = 2500;
    // The JSON below lists its cells in this same order, so the narrow cell belongs to cells[0]
    // and the wide one to cells[1].
    result.cells = {narrow, wide};
    result.area = celldb::AreaEstimate{};
    result.area->centre = {kCentre.lat, kCentre.lon};
    const nlohmann::json place = {{"line", "浙江省 杭州市"}};
    nlohmann::json lookup;
    lookup["cells"] = nlohmann::json::array({{{"place", place}}, {{"place", place}}});
    lookup["area_estimate"]["place"] = place;
    addStreets(lookup, result, &finder);

    const nlohmann::json& named = lookup["cells"][0]["place"];
    EXPECT_EQ(named["street"]["name"], "样例大道");
    EXPECT_EQ(named["street"]["distance_m"], 200);
    EXPECT_EQ(named["locality"]["name"], "示例镇");
    EXPECT_EQ(named["near"], "示例镇 样例大道附近");
    // One map gave both names, so a single source entry lists both uses.
    EXPECT_EQ(named["sources"][0]["for"], nlohmann::json({"street", "locality"}));
    EXPECT_EQ(named["sources"][0]["credit"], "© OSM");
    struct Case {
        const char* what;
        nlohmann::json place;
    };
    for (const Case& c : {Case{"a cell wider than 2 km", lookup["cells"][1]["place"]},
                          Case{"an area estimate", lookup["area_estimate"]["place"]}}) {
        SCOPED_TRACE(c.what);
        // The case is const, and operator[] on a const JSON object needs the key to exist, so the
        // keys are expected to be present and hold null. Sources, in contrast, must be absent
        // altogether.
        EXPECT_TRUE(c.place["street"].is_null());
        EXPECT_TRUE(c.place["locality"].is_null());
        EXPECT_EQ(c.place["near"], "区域估计");
        EXPECT_FALSE(c.place.contains("sources"));
        EXPECT_EQ(c.place["line"], "浙江省 杭州市");
    }
}

}  // namespace
}  // namespace cellspot::streets
