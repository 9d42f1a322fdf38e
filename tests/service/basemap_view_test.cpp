// The built-in basemap at a city's zoom in the window's 820 x 460, drawn by headless
// Chromium that may reach loopback and nothing else (everything else goes to a proxy that
// records and refuses it): borders and names show, and a basemap reads its own files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "recording_proxy.h"
#include "service/map_service.h"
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

// An LTE cell by West Lake, Hangzhou, reaching 12 km: the page fits its circle at about
// zoom 10, where the borders with the neighbouring prefectures come into view.
std::string hangzhouDump() {
    return celldb::testing_support::kHeader +
           "LTE,460,0,7100,25600001,,120.150,30.250,12000,20,1,1600000000,1700000000,0\n";
}

constexpr const char* kBasemapDrawn = R"js(
  var map = document.getElementById('map');
  return map.dataset.basemap === 'drawn' && !!map.dataset.basemapZoom;
)js";

// The names of the basemap's labels that are visible and lie inside the map's box.
constexpr const char* kVisibleLabels = R"js(
  var map = document.getElementById('map').getBoundingClientRect();
  var names = [];
  document.querySelectorAll('.place-label span').forEach(function (span) {
    var r = span.getBoundingClientRect();
    if (span.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) &&
        r.width > 0 && r.left >= map.left && r.right <= map.right &&
        r.top >= map.top && r.bottom <= map.bottom) {
      names.push(span.textContent);
    }
  });
  return names;
)js";

// How many pixels of the basemap canvas, inside the map's box, are near the colour of
// prefecture borders (#c2b3cf) and of land (#f3efe4).
constexpr const char* kCanvasColours = R"js(
  var canvas = document.querySelector('.leaflet-basemap-pane canvas');
  var map = document.getElementById('map').getBoundingClientRect();
  var c = canvas.getBoundingClientRect();
  var sx = canvas.width / c.width, sy = canvas.height / c.height;
  var x0 = Math.max(0, Math.round((map.left - c.left) * sx));
  var y0 = Math.max(0, Math.round((map.top - c.top) * sy));
  var x1 = Math.min(canvas.width, Math.round((map.right - c.left) * sx));
  var y1 = Math.min(canvas.height, Math.round((map.bottom - c.top) * sy));
  var pixels = canvas.getContext('2d').getImageData(x0, y0, x1 - x0, y1 - y0).data;
  function near(i, r, g, b) {
    return Math.abs(pixels[i] - r) + Math.abs(pixels[i + 1] - g) + Math.abs(pixels[i + 2] - b) < 30;
  }
  var border = 0, land = 0;
  for (var i = 0; i < pixels.length; i += 4) {
    if (near(i, 194, 179, 207)) ++border;
    if (near(i, 243, 239, 228)) ++land;
  }
  return { border: border, land: land };
)js";

// A second map on the page whose basemap reads from another folder, where nothing is.
constexpr const char* kMapOfAnotherBase = R"js(
  var element = document.createElement('div');
  element.id = 'other-map';
  element.style.cssText = 'width: 200px; height: 120px';
  document.body.appendChild(element);
  var other = L.map(element).setView([30.25, 120.15], 10);
  CellSpotBasemap.create(other, '/elsewhere/').addTo(other);
  return true;
)js";

class BasemapViewTest : public ServiceFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromedriver"))
            << "install the chromium-driver package";
        const std::string database = dir_->file("hangzhou.sqlite");
        if (!std::filesystem::exists(database)) {
            auto writable = celldb::CellDatabase::openForImport(database);
            (void)celldb::importDumps(writable, {dir_->write("hangzhou.csv", hangzhouDump())});
        }
        hangzhou_ = startService(database);
        driver_ = std::make_unique<WebDriver>(
            freePort(), std::vector<std::string>{"--proxy-server=http://127.0.0.1:" +
                                                 std::to_string(proxy_.port())});
        driver_->resize(kWindowWidth, kWindowHeight);
        driver_->open("http://127.0.0.1:" + std::to_string(hangzhou_->port()) +
                      mapPath(fromUtf8(cellRequest("0", "7100", "25600001")).text));
        ASSERT_TRUE(driver_->waitFor(kBasemapDrawn, 15))
            << driver_->run("return document.getElementById('map').dataset.basemap || '';");
    }

    RecordingProxy proxy_;
    std::unique_ptr<MapService> hangzhou_;
    std::unique_ptr<WebDriver> driver_;
};

TEST_F(BasemapViewTest, ACityZoomShowsPrefectureBordersAndNamesAndAsksNothingOutside) {
    const std::string zoom =
        driver_->run("return document.getElementById('map').dataset.basemapZoom;");
    EXPECT_GE(std::stoi(zoom), 10);
    const nlohmann::json labels = driver_->run(kVisibleLabels);
    EXPECT_TRUE(std::find(labels.begin(), labels.end(), "杭州市") != labels.end()) << labels;
    const nlohmann::json colours = driver_->run(kCanvasColours);
    EXPECT_GT(colours["border"].get<int>(), 100) << "no prefecture border drawn: " << colours;
    EXPECT_GT(colours["land"].get<int>(), 10000) << colours;
    EXPECT_EQ(outsideLoopback(driver_->requestedUrls()), std::vector<std::string>{});
}

TEST_F(BasemapViewTest, ABasemapOfAnotherFolderReadsItsOwnFiles) {
    ASSERT_EQ(driver_->run(kMapOfAnotherBase), true);
    ASSERT_TRUE(driver_->waitFor(
        "return (document.getElementById('other-map').dataset.basemap || '') !== '';", 15));
    // The page's own layers, fetched from /basemap/, must not stand in for these.
    const std::string state =
        driver_->run("return document.getElementById('other-map').dataset.basemap;");
    EXPECT_TRUE(state.starts_with("failed: ")) << state;
    const std::vector<std::string> asked = driver_->requestedUrls();
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& url) {
        return url.ends_with("/elsewhere/countries.json");
    }));
}

}  // namespace
}  // namespace cellspot::service
