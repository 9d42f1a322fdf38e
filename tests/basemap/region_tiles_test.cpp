// Fetched map regions: the *.pmtiles archives of the regions folder, served at
// /regions/ID/{z}/{x}/{y} and listed in the map page's offline layers.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "celldb/importer.h"
#include "core/authcode.h"
#include "core/escape.h"
#include "core/utf8.h"
#include "package_test_support.h"
#include "service/region_tiles.h"

namespace cellspot::service {
namespace {

using namespace basemap::testing_support;  // NOLINT: the helpers of these tests

// The rows show the rules: letters become lower case, a run of other characters becomes one hyphen
// ("/../" in "a/../b"), and none is left at the start. A name with no usable letters gets
// "region-" and a hash.
TEST(RegionIdTest, IdsAreSafeSlugsOfTheFileName) {
    struct Case {
        const char* file;
        const char* id;
    };
    const std::vector<Case> cases = {
        {"hangzhou.pmtiles", "hangzhou"},
        {"Hangzhou 2024.pmtiles", "hangzhou-2024"},
        {"..hidden..name.pmtiles", "hidden-name"},
        {"a/../b.pmtiles", "a-b"},
        {"杭州市.pmtiles", "region-"},  // a hash follows
        {"杭州 hz.pmtiles", "hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string id = regionId(c.file);
        // Compares only the beginning, because the hash after "region-" isn't spelled out in the
        // table.
        EXPECT_TRUE(id.starts_with(c.id)) << id;
        // Every id made from a file name must also be accepted in an address, or a region could be
        // listed and yet never be reached.
        EXPECT_TRUE(parseRegionTilePath("/regions/" + id + "/0/0/0").has_value()) << id;
    }
    // The hash must be the same each time, so that addresses stay valid, and must differ between
    // names that would otherwise both be a bare "region-".
    EXPECT_EQ(regionId("杭州市.pmtiles"), regionId("杭州市.pmtiles"));
    EXPECT_NE(regionId("杭州市.pmtiles"), regionId("宁波市.pmtiles"));
}

TEST(RegionIdTest, TileAddressesNameAnIdAndATileOfTheGrid) {
    struct Case {
        const char* path;
        bool valid;
        // Rows for refused paths leave the id and zoom at their defaults, which are not looked at.
        const char* id = "";
        int zoom = 0;
    };
    const std::vector<Case> cases = {
        {"/regions/hangzhou/12/3428/1673", true, "hangzhou", 12},
        {"/regions/hangzhou/12/3428/1673.mvt", true, "hangzhou", 12},
        {"/regions/region-1a2b/0/0/0", true, "region-1a2b", 0},
        {"/regions/../0/0/0", false},        // not an id
        {"/regions/Hangzhou/0/0/0", false},  // ids are lower case
        {"/regions/%2e%2e/0/0/0", false},    // escapes are not ids
        {"/regions//0/0/0", false},          // no id
        {"/regions/hangzhou/1/2/0", false},  // beyond zoom 1's grid
        {"/regions/hangzhou/0/0", false},    // no row
        {"/tiles/0/0/0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto parsed = parseRegionTilePath(c.path);
        // Stops the test on a mismatch, so parsed is only dereferenced when it holds a value.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(parsed->first, c.id);
            EXPECT_EQ(parsed->second.zoom, c.zoom);
        }
    }
}

// The name and attribution are expected back in the page's list of layers, where the label puts
// the name in brackets.
constexpr const char* kHangzhouMetadata =
    R"({"name": "杭州市", "attribution": "© OpenStreetMap contributors", "source": "test",
        "fetched": "2026-12-01"})";

// A service over a small database, with the regions folder of the test.
class RegionServingTest : public testing::Test {
  protected:
    // Imports a single LTE cell, the one offlineLayers() asks for, and creates an empty regions
    // folder. The database object is gone when SetUp ends, before a service opens the file.
    void SetUp() override {
        const std::string dump = dir_.write(
            "cells.csv", celldb::testing_support::kHeader +
                             "LTE,460,0,22801,31604738,,120.150,30.280,500,20,1,1600000000,"
                             "1700000000,0\n");
        auto database = celldb::CellDatabase::openForImport(dir_.file("cells.sqlite"));
        (void)celldb::importDumps(database, {dump});
        std::filesystem::create_directory(folder());
    }

    [[nodiscard]] std::string folder() const { return dir_.file("maps"); }

    // Binds a port but doesn't start the server, since requests go through handle(). Called by
    // each test itself, so a test can choose whether the regions are there before or after the
    // service is built.
    std::unique_ptr<MapService> start(const std::string& tiles = "") {
        ServiceConfig config{u"key", dir_.file("cells.sqlite"), parseTileSource(tiles)};
        config.regionsFolder = folder();
        auto mapService = std::make_unique<MapService>(std::move(config));
        EXPECT_FALSE(mapService->bind({"127.0.0.1", 0}).has_value());
        return mapService;
    }

    static web::HttpResponse get(MapService& mapService, const std::string& path) {
        return mapService.handle(getRequest(path, mapService.port()));
    }

    // The offline layers of the cell's map page.
    static nlohmann::json offlineLayers(MapService& mapService) {
        // The first two numbers are the cell and area of the row imported in SetUp; if one
        // changes, the other must follow.
        const std::u16string request = u"31604738,22801,1,ea09bb364ef1bffd889e76b7a59035fc,0";
        // Encoded with the same key that start() puts in the config, so that the service can
        // decode it, and then escaped to fit in an address.
        const std::string path =
            "/mapv3/?p=" + toUtf8(Enscape(uc_authcode(request, kEncodeOperation, u"key")));
        const web::HttpResponse page = get(mapService, path);
        const std::string html(page.content());
        // Searched for as plain text, so any change to this tag in the page, even in the order of
        // its attributes, has to be made here too.
        const std::string open = R"(<script type="application/json" id="cell-data">)";
        const auto start = html.find(open);
        // Records the failure and returns JSON null, whose size is 0, so a caller's size check
        // fails instead of reading a page that isn't there.
        if (start == std::string::npos) {
            ADD_FAILURE() << "no page data in " << html.substr(0, 2000);
            return nullptr;
        }
        // The JSON runs from the end of the opening tag to the closing one. With the tag at 100,
        // 50 characters long, and the end at 400, that is 250 characters from 150.
        const auto end = html.find("</script>", start);
        const nlohmann::json data =
            nlohmann::json::parse(html.substr(start + open.size(), end - start - open.size()));
        // at() throws if the field is missing, so a page without the list can't pass for one with
        // an empty list.
        return data.at("offlineLayers");
    }

    // Whether `holds` comes true within 10 s: the service looks at the folder at most every
    // 200 ms.
    template <typename Holds>
    static bool eventually(const Holds& holds) {
        // The condition is tried before the clock is read, so one that already holds returns
        // without sleeping.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!holds()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Belongs to the fixture, so the files outlive the service, which each test keeps as a local.
    TempDir dir_;
};

TEST_F(RegionServingTest, ServesEachRegionAndListsItForThePage) {
    (void)writeArchive(folder() + "/hangzhou.pmtiles", pmtiles::TileType::Mvt,
                       pmtiles::Compression::Gzip, kVectorTile, kHangzhouMetadata);
    (void)dir_.write("maps/broken.pmtiles", "not an archive");
    (void)dir_.write("maps/notes.txt", "not a region");
    // Started after the files are in place, so the checks below need no waiting.
    const auto mapService = start();

    const web::HttpResponse tile = get(*mapService, "/regions/hangzhou/0/0/0");
    EXPECT_EQ(tile.status, 200);
    EXPECT_EQ(tile.contentType, basemap::kVectorTileType);
    EXPECT_EQ(tile.body, kVectorTile);
    // The second tile ends in "!", so an answer with the wrong tile of the archive would show.
    EXPECT_EQ(get(*mapService, "/regions/hangzhou/1/1/0").body, kVectorTile + "!");
    EXPECT_EQ(get(*mapService, "/regions/hangzhou/1/0/0").status, 404);
    // A file that isn't an archive is treated like a region that doesn't exist, and it must not
    // keep the good one from being served.
    EXPECT_EQ(get(*mapService, "/regions/broken/0/0/0").status, 404);
    EXPECT_EQ(get(*mapService, "/regions/nowhere/0/0/0").status, 404);
    // Not in the form of a tile address, so it is refused as malformed and never looked up in the
    // folder.
    EXPECT_EQ(get(*mapService, "/regions/../cells.sqlite").status, 400);

    const nlohmann::json layers = offlineLayers(*mapService);
    // One layer from three files: the broken archive and the text file must both be left out.
    ASSERT_EQ(layers.size(), 1U) << layers.dump();
    const nlohmann::json& layer = layers[0];
    EXPECT_EQ(layer["name"], "杭州市");
    EXPECT_EQ(layer["label"], "离线地图（杭州市）");
    EXPECT_EQ(layer["url"], "/regions/hangzhou/{z}/{x}/{y}");
    EXPECT_EQ(layer["format"], "mvt");
    EXPECT_EQ(layer["minZoom"], 0);
    EXPECT_EQ(layer["maxZoom"], 1);
    EXPECT_EQ(layer["attribution"], "© OpenStreetMap contributors");
    ASSERT_EQ(layer["bounds"].size(), 4U);
    // At zoom 1 each of the two columns is 360 / 2 = 180 degrees wide. Column 1 therefore starts
    // at -180 + 180 = 0 and ends at 180, the first and third of the bounds.
    EXPECT_NEAR(layer["bounds"][0].get<double>(), 0, 1e-6);  // zoom 1 has only tile 1/1/0
    EXPECT_NEAR(layer["bounds"][2].get<double>(), 180, 1e-6);
}

TEST_F(RegionServingTest, RegionsFetchedOrRemovedWhileServingAreSeen) {
    const auto mapService = start();
    EXPECT_EQ(offlineLayers(*mapService), nlohmann::json::array());
    EXPECT_EQ(get(*mapService, "/regions/ningbo/0/0/0").status, 404);

    // Written beside and renamed in, as a fetch does.
    const std::string partial =
        writeArchive(folder() + "/.ningbo.pmtiles.part", pmtiles::TileType::Png,
                     pmtiles::Compression::None, "png tile", R"({"name": "宁波市"})");
    // Until now the name ended in ".part", so it wasn't a *.pmtiles file. The rename makes the
    // finished archive appear in one step, and the service can't find half of it.
    std::filesystem::rename(partial, folder() + "/ningbo.pmtiles");
    EXPECT_TRUE(
        eventually([&] { return get(*mapService, "/regions/ningbo/0/0/0").body == "png tile"; }));
    // Asked once, without waiting: as soon as the region's tiles are served, the list must show it
    // too.
    const nlohmann::json layers = offlineLayers(*mapService);
    ASSERT_EQ(layers.size(), 1U);
    EXPECT_EQ(layers[0]["label"], "离线地图（宁波市）");
    EXPECT_EQ(layers[0]["format"], "png");

    // Taking the file away must end both the tiles and the entry in the list, and each is waited
    // for separately.
    std::filesystem::remove(folder() + "/ningbo.pmtiles");
    EXPECT_TRUE(
        eventually([&] { return get(*mapService, "/regions/ningbo/0/0/0").status == 404; }));
    EXPECT_TRUE(eventually([&] { return offlineLayers(*mapService).empty(); }));
}

TEST_F(RegionServingTest, TheSettingsPackageComesFirstThenTheRegions) {
    (void)writeArchive(folder() + "/hangzhou.pmtiles", pmtiles::TileType::Mvt,
                       pmtiles::Compression::Gzip, kVectorTile, kHangzhouMetadata);
    // Lies outside the regions folder, so it can reach the list only through the tiles setting.
    const std::string package = writeVectorMbtiles(dir_.file("city.mbtiles"));
    const auto mapService = start("mbtiles:" + package);
    const nlohmann::json layers = offlineLayers(*mapService);
    ASSERT_EQ(layers.size(), 2U) << layers.dump();
    EXPECT_EQ(layers[0]["url"], "/tiles/{z}/{x}/{y}");
    EXPECT_EQ(layers[0]["label"], "离线地图（Vector city）");
    EXPECT_EQ(layers[0]["format"], "mvt");
    // These are the bounds from the package's metadata, read as four numbers.
    EXPECT_EQ(layers[0]["bounds"], nlohmann::json({119.5, 29.5, 120.5, 30.5}));
    // Also from the metadata: the package itself holds just one tile, at zoom 0.
    EXPECT_EQ(layers[0]["maxZoom"], 14);
    EXPECT_EQ(layers[1]["url"], "/regions/hangzhou/{z}/{x}/{y}");
}

}  // namespace
}  // namespace cellspot::service
