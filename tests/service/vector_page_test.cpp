// The map page over a vector map package, as the window shows it (820 x 460, headless
// Chromium that may reach loopback and nothing else): the package, vector MBTiles the test
// writes with GDAL's ogr2ogr in the Protomaps basemap's layers, is drawn under the cell with
// its water, road and town name; a metric scale bar and the package's credit show; nothing
// is asked of another machine.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "recording_proxy.h"
#include "service_fixture.h"
#include "web_driver.h"

namespace cellspot::service {
namespace {

using testing_support::freePort;
using testing_support::outsideLoopback;
using testing_support::RecordingProxy;
using testing_support::ServiceFixture;
using testing_support::WebDriver;

constexpr int kWindowWidth = 820;
constexpr int kWindowHeight = 460;
constexpr const char* kCredit = "© OpenStreetMap contributors";

// An LTE cell in Hangzhou with a 500 m circle.
std::string hangzhouDump() {
    return celldb::testing_support::kHeader +
           "LTE,460,0,22801,31604738,,120.150,30.280,500,20,1,1600000000,1700000000,0\n";
}

// Land, a lake west of the cell, a road through it and a town north-east of it, with the layer
// names, kinds and names (name:zh beside a Latin name) the Protomaps basemap uses.
constexpr const char* kWater = R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {"kind": "water"}, "geometry": {"type": "Polygon",
   "coordinates": [[[120.130, 30.270], [120.146, 30.270], [120.146, 30.290],
                    [120.130, 30.290], [120.130, 30.270]]]}}]})";
constexpr const char* kRoads = R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {"kind": "major_road", "name": "测试路"},
   "geometry": {"type": "LineString", "coordinates": [[120.140, 30.276], [120.170, 30.284]]}}]})";
constexpr const char* kPlaces = R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {"kind": "locality", "name": "Ceshi", "name:zh": "测试镇",
   "min_zoom": 8, "population_rank": 9},
   "geometry": {"type": "Point", "coordinates": [120.156, 30.283]}}]})";
constexpr const char* kEarth = R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {"kind": "earth"}, "geometry": {"type": "Polygon",
   "coordinates": [[[120.120, 30.265], [120.180, 30.265], [120.180, 30.295],
                    [120.120, 30.295], [120.120, 30.265]]]}}]})";
constexpr const char* kLayers = R"(<OGRVRTDataSource>
  <OGRVRTLayer name="earth"><SrcDataSource relativeToVRT="1">earth.geojson</SrcDataSource></OGRVRTLayer>
  <OGRVRTLayer name="water"><SrcDataSource relativeToVRT="1">water.geojson</SrcDataSource></OGRVRTLayer>
  <OGRVRTLayer name="roads"><SrcDataSource relativeToVRT="1">roads.geojson</SrcDataSource></OGRVRTLayer>
  <OGRVRTLayer name="places"><SrcDataSource relativeToVRT="1">places.geojson</SrcDataSource></OGRVRTLayer>
</OGRVRTDataSource>)";

// Writes the package as vector MBTiles (gzip-compressed MVT tiles, zooms 10 to 14) with
// its data credit; an empty string if ogr2ogr failed.
std::string writeVectorPackage(const celldb::testing_support::TempDir& dir) {
    (void)dir.write("earth.geojson", kEarth);
    (void)dir.write("water.geojson", kWater);
    (void)dir.write("roads.geojson", kRoads);
    (void)dir.write("places.geojson", kPlaces);
    const std::string layers = dir.write("layers.vrt", kLayers);
    const std::string package = dir.file("hangzhou.mbtiles");
    const std::string command = "ogr2ogr -q -f MVT '" + package + "' '" + layers +
                                "' -dsco FORMAT=MBTILES -dsco MINZOOM=10 -dsco MAXZOOM=14";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    sqlite3* db = nullptr;
    const std::string credit =
        std::string("INSERT OR REPLACE INTO metadata VALUES ('attribution', '") + kCredit + "')";
    const bool credited = sqlite3_open(package.c_str(), &db) == SQLITE_OK &&
                          sqlite3_exec(db, credit.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return credited ? package : std::string();
}

// How many pixels of the package's tiles (canvases in the tile pane) are within 3 of the
// colour `want` ([r, g, b]) in each channel.
constexpr const char* kPixelsNear = R"js(
  var count = 0;
  document.querySelectorAll('.leaflet-tile-pane canvas.leaflet-tile').forEach(function (c) {
    if (!c.width || !c.height) return;
    var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (var i = 0; i < d.length; i += 4) {
      if (d[i + 3] === 255 && Math.abs(d[i] - want[0]) <= 3 && Math.abs(d[i + 1] - want[1]) <= 3 &&
          Math.abs(d[i + 2] - want[2]) <= 3) ++count;
    }
  });
  return count;
)js";

// Whether the element `element` shows, inside the window and on top at its own centre.
constexpr const char* kShownOnTop = R"js(
  if (!element || !element.checkVisibility()) return false;
  var r = element.getBoundingClientRect();
  if (r.left < 0 || r.top < 0 || r.right > window.innerWidth || r.bottom > window.innerHeight)
    return false;
  return element.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
)js";

constexpr const char* kPackageDrawn =
    "return document.getElementById('map').dataset.package === 'drawn';";

// What the proxy was asked for, less Chromium's own services (its clock, updates and
// accounts), which it asks whatever page it shows.
std::vector<std::string> notTheBrowsersOwn(const std::vector<std::string>& requests) {
    std::vector<std::string> left;
    for (const std::string& request : requests) {
        if (request.find(".google.com") == std::string::npos &&
            request.find(".googleapis.com") == std::string::npos) {
            left.push_back(request);
        }
    }
    return left;
}

class VectorPageTest : public ServiceFixture {
  protected:
    static void SetUpTestSuite() {
        ServiceFixture::SetUpTestSuite();
        const std::string database = dir_->file("hangzhou.sqlite");
        auto writable = celldb::CellDatabase::openForImport(database);
        (void)celldb::importDumps(writable, {dir_->write("hangzhou.csv", hangzhouDump())});
        package_ = writeVectorPackage(*dir_);
        if (package_.empty()) {
            return;
        }
        ServiceConfig config{testing_support::kKey, database,
                             parseTileSource("mbtiles:" + package_)};
        vectorService_ = std::make_unique<MapService>(std::move(config));
        if (const auto error = vectorService_->bind({"127.0.0.1", 0})) {
            ADD_FAILURE() << *error;
        }
        vectorService_->start();
    }

    static void TearDownTestSuite() {
        vectorService_.reset();
        ServiceFixture::TearDownTestSuite();
    }

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromedriver"))
            << "install the chromium-driver package";
        ASSERT_FALSE(package_.empty()) << "ogr2ogr (gdal-bin) could not write vector MBTiles";
        driver_ = std::make_unique<WebDriver>(
            freePort(), std::vector<std::string>{"--proxy-server=http://127.0.0.1:" +
                                                 std::to_string(proxy_.port())});
        driver_->resize(kWindowWidth, kWindowHeight);
        driver_->open("http://127.0.0.1:" + std::to_string(vectorService_->port()) +
                      mapPath(fromUtf8(cellRequest("0", "22801", "31604738")).text));
        ASSERT_TRUE(driver_->waitFor(
            "return document.getElementById('map').dataset.view === 'fitted';", 15));
    }

    // Waits until the package's tiles in view are drawn; says what the page had if not.
    void waitForThePackage() {
        ASSERT_TRUE(driver_->waitFor(kPackageDrawn, 20)) << driver_->run(
            "var m = document.getElementById('map'); return JSON.stringify(m.dataset) + ' ' +"
            " document.getElementById('cell-data').textContent;");
    }

    int pixelsNear(const nlohmann::json& colour) {
        return driver_->run("var want = " + colour.dump() + ";" + kPixelsNear).get<int>();
    }

    bool shownOnTop(const std::string& selector) {
        return driver_->run("var element = document.querySelector('" + selector + "');" +
                            kShownOnTop) == true;
    }

    static std::string package_;
    static std::unique_ptr<MapService> vectorService_;
    RecordingProxy proxy_;
    std::unique_ptr<WebDriver> driver_;
};

std::string VectorPageTest::package_;
std::unique_ptr<MapService> VectorPageTest::vectorService_;

TEST_F(VectorPageTest, ThePackageIsDrawnUnderTheCellAndNothingLeavesTheMachine) {
    waitForThePackage();
    EXPECT_EQ(
        driver_->run("return document.querySelector('.leaflet-control-layers-base "
                     "input:checked').parentNode.textContent.trim() === JSON.parse("
                     "document.getElementById('cell-data').textContent).offlineLayers[0].label;"),
        true)
        << "the page opens on the package that holds the cell, named by its label";
    struct Drawn {
        const char* what;
        nlohmann::json colour;
    };
    const Drawn drawn[] = {
        {"the lake in light blue (#b9d6ea)", {185, 214, 234}},
        {"the road in grey (#c9c6c0)", {201, 198, 192}},
        {"the land, matching the built-in basemap's (#f3efe4)", {243, 239, 228}},
        {"the town's name in dark grey (#3a3a3a)", {58, 58, 58}},
    };
    for (const Drawn& item : drawn) {
        SCOPED_TRACE(item.what);
        EXPECT_GT(pixelsNear(item.colour), 0);
    }
    EXPECT_EQ(driver_->run("return document.querySelectorAll('path.cell-circle').length;"), 1)
        << "the cell's circle lies over the package";
    const std::vector<std::string> asked = driver_->requestedUrls();
    EXPECT_EQ(outsideLoopback(asked), std::vector<std::string>{});
    EXPECT_EQ(notTheBrowsersOwn(proxy_.requests()), std::vector<std::string>{});
}

TEST_F(VectorPageTest, AMetricScaleBarAndThePackagesCreditShow) {
    waitForThePackage();
    EXPECT_TRUE(shownOnTop(".leaflet-control-scale-line"));
    const std::string scale =
        driver_->run("return document.querySelector('.leaflet-control-scale-line').textContent;")
            .get<std::string>();
    EXPECT_TRUE(scale.ends_with(" m") || scale.ends_with(" km")) << scale;
    EXPECT_EQ(
        driver_->run("return document.querySelectorAll('.leaflet-control-scale-line').length;"), 1)
        << "no imperial line";
    EXPECT_TRUE(shownOnTop(".leaflet-control-attribution"));
    const std::string credits =
        driver_->run("return document.querySelector('.leaflet-control-attribution').textContent;")
            .get<std::string>();
    EXPECT_NE(credits.find(kCredit), std::string::npos) << credits;
    EXPECT_NE(credits.find("Natural Earth"), std::string::npos)
        << "the built-in basemap beneath is credited too: " << credits;
}

TEST_F(VectorPageTest, ThePackageNamesPlacesInsteadOfTheBuiltInBasemap) {
    waitForThePackage();
    EXPECT_EQ(driver_->run("return getComputedStyle(document.querySelector("
                           "'.leaflet-basemapLabels-pane')).display;"),
              "none");
}

// The copy button's caption comes back 1.5 s after the last click, not the first: the
// page's timers are held and run by the test, so no time passes in it.
TEST_F(VectorPageTest, ASecondCopyClickStartsTheCaptionsReturnAnew) {
    (void)driver_->run(R"js(
      window.heldTimers = [];
      window.setTimeout = function (run, delay) {
        if (delay !== 1500) return 0;
        window.heldTimers.push(run);
        return window.heldTimers.length;
      };
      window.clearTimeout = function (id) { if (id > 0) window.heldTimers[id - 1] = null; };
    )js");
    const std::string button = "document.querySelector('header button.copy')";
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        (void)driver_->run(button + ".click();");
        // The caption has changed and its return is due once per click so far.
        ASSERT_TRUE(
            driver_->waitFor("return window.heldTimers.length === " + std::to_string(click) +
                                 " && " + button + ".textContent !== '复制';",
                             5));
    }
    EXPECT_NE(driver_->run("return " + button + ".textContent;"), "复制");
    (void)driver_->run("window.heldTimers.forEach(function (run) { if (run) run(); });");
    EXPECT_EQ(driver_->run("return " + button + ".textContent;"), "复制");
}

}  // namespace
}  // namespace cellspot::service
