// The tower map, the service's home page, as the window shows it (820 x 460, headless
// Chromium that may reach loopback and nothing else): the cell layer's clusters are drawn
// from afar with their counts, a search moves the map to the cell, which is drawn in its
// operator's colour with its card beside the map; nothing is asked of another machine.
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

// How many pixels of the cell layer's canvases are within 3 of the colour `want` ([r, g, b])
// in each channel, drawn all but opaque.
constexpr const char* kPixelsNear = R"js(
  var count = 0;
  document.querySelectorAll('.leaflet-tile-pane canvas.leaflet-tile').forEach(function (c) {
    if (!c.width || !c.height) return;
    var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (var i = 0; i < d.length; i += 4) {
      if (d[i + 3] >= 200 && Math.abs(d[i] - want[0]) <= 3 && Math.abs(d[i + 1] - want[1]) <= 3 &&
          Math.abs(d[i + 2] - want[2]) <= 3) ++count;
    }
  });
  return count;
)js";

constexpr const char* kCellsDrawn =
    "return document.getElementById('map').dataset.cells === 'drawn';";

// Chromium's own services (its clock, updates and accounts), which it asks whatever page
// it shows, left out of what the proxy was asked for.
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

class TowerMapTest : public ServiceFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromedriver"))
            << "install the chromium-driver package";
        driver_ = std::make_unique<WebDriver>(
            freePort(), std::vector<std::string>{"--proxy-server=http://127.0.0.1:" +
                                                 std::to_string(proxy_.port())});
        driver_->resize(kWindowWidth, kWindowHeight);
        driver_->open("http://127.0.0.1:" + std::to_string(service_->port()) + "/");
        waitForCells();
    }

    void waitForCells() {
        ASSERT_TRUE(driver_->waitFor(kCellsDrawn, 20))
            << driver_->run("return JSON.stringify(document.getElementById('map').dataset);");
    }

    int pixelsNear(const nlohmann::json& colour) {
        return driver_->run("var want = " + colour.dump() + ";" + kPixelsNear).get<int>();
    }

    RecordingProxy proxy_;
    std::unique_ptr<WebDriver> driver_;
};

TEST_F(TowerMapTest, FromAfarTheCellsAreCountedInClusters) {
    EXPECT_GT(pixelsNear({239, 108, 0}), 0) << "orange clusters (#ef6c00)";
    EXPECT_GT(pixelsNear({122, 51, 0}), 0) << "their counts written over them (halo #7a3300)";
    EXPECT_EQ(pixelsNear({21, 101, 192}), 0) << "no single cell yet";
    EXPECT_EQ(driver_->run("return document.querySelectorAll('#filter-operators input').length;"),
              5);
}

TEST_F(TowerMapTest, ASearchMovesToTheCellDrawnInItsOperatorsColour) {
    driver_->run(
        "document.getElementById('search-text').value = '460-00-4321-777';"
        "document.getElementById('search-box').requestSubmit(); return true;");
    ASSERT_TRUE(driver_->waitFor("return window.cellspotTowerMap.getZoom() === 16;", 10));
    waitForCells();
    const nlohmann::json centre =
        driver_->run("var c = window.cellspotTowerMap.getCenter(); return [c.lat, c.lng];");
    EXPECT_NEAR(centre[0].get<double>(), 39.90923, 1e-4);
    EXPECT_NEAR(centre[1].get<double>(), 116.397428, 1e-4);
    EXPECT_GT(pixelsNear({21, 101, 192}), 0) << "中国移动's cells in blue (#1565c0)";
    EXPECT_EQ(driver_->run("return document.getElementById('search-result').textContent;"),
              "识别为 MCC 460, MNC 00, LAC/TAC 4321, cell ID 777");
    ASSERT_TRUE(driver_->waitFor(
        "return document.getElementById('cell-card-rows').textContent.indexOf('39.909230') >= 0;",
        10));
    EXPECT_EQ(driver_->run("return document.getElementById('cell-card').hidden;"), false);
    ASSERT_TRUE(driver_->waitFor(
        "return !document.getElementById('cell-card-link').hidden && "
        "document.getElementById('cell-card-link').getAttribute('href').indexOf('/mapv3/?p=') "
        "=== 0;",
        10));
    const std::vector<std::string> asked = driver_->requestedUrls();
    EXPECT_EQ(outsideLoopback(asked), std::vector<std::string>{});
    EXPECT_EQ(notTheBrowsersOwn(proxy_.requests()), std::vector<std::string>{});
}

}  // namespace
}  // namespace cellspot::service
