// The map page in a real browser (headless Chromium through ChromeDriver) that may reach
// loopback and nothing else: the offline basemap is drawn and the page asks for nothing
// outside loopback until the user switches the online layer on. Everything else goes to a
// proxy that refuses it (the browser's own services try too; the page's network log says
// which requests were the page's).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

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

// The basemap canvas's colour under the tip of the cell's marker, as [r, g, b, a].
constexpr const char* kColourUnderMarker = R"js(
  var canvas = document.querySelector('.leaflet-basemap-pane canvas');
  var marker = document.querySelector('.cell-dot');
  if (!canvas || !marker) return null;
  var c = canvas.getBoundingClientRect();
  var m = marker.getBoundingClientRect();
  var x = Math.round((m.left + m.width / 2 - c.left) * canvas.width / c.width);
  var y = Math.round((m.top + m.height / 2 - c.top) * canvas.height / c.height);
  return Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data);
)js";

constexpr const char* kBasemapDrawn =
    "return document.getElementById('map').dataset.basemap === 'drawn';";

constexpr const char* kSwitchOnline = R"js(
  var labels = document.querySelectorAll('.leaflet-control-layers-base label');
  for (var i = 0; i < labels.length; ++i) {
    if (labels[i].textContent.indexOf('在线地图') >= 0) {
      labels[i].querySelector('input').click();
      return true;
    }
  }
  return false;
)js";

// What the proxy saw of the online layer's tile host.
std::vector<std::string> tileRequests(const std::vector<std::string>& seen) {
    std::vector<std::string> tiles;
    for (const std::string& request : seen) {
        if (request.find("tile.openstreetmap.org") != std::string::npos) {
            tiles.push_back(request);
        }
    }
    return tiles;
}

class OfflineMapTest : public ServiceFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromedriver"))
            << "install the chromium-driver package";
        driver_ = std::make_unique<WebDriver>(
            freePort(), std::vector<std::string>{"--proxy-server=http://127.0.0.1:" +
                                                 std::to_string(proxy_.port())});
        driver_->open("http://127.0.0.1:" + std::to_string(service_->port()) +
                      mapPath(fromUtf8(cellRequest("0", "4321", "777")).text));
        ASSERT_TRUE(driver_->waitFor(kBasemapDrawn, 15))
            << driver_->run("return document.getElementById('map').dataset.basemap || '';");
    }

    RecordingProxy proxy_;
    std::unique_ptr<WebDriver> driver_;
};

TEST_F(OfflineMapTest, DrawsTheBasemapUnderTheMarkerAndAsksNothingOutsideLoopback) {
    const nlohmann::json colour = driver_->run(kColourUnderMarker);
    ASSERT_TRUE(colour.is_array()) << "no basemap canvas or marker";
    // Land (#f3efe4) under Tiananmen, drawn opaque, not the sea or an empty map.
    EXPECT_EQ(colour, nlohmann::json({243, 239, 228, 255}));
    EXPECT_EQ(driver_->run("return document.querySelector('.place').textContent;"),
              "位置：北京市 东城区（近西城区界）（区县界 2020 年数据）");
    EXPECT_EQ(driver_->run("return document.getElementById('online-note').hidden;"), true);
    const std::vector<std::string> asked = driver_->requestedUrlsUpToNow();
    EXPECT_GT(asked.size(), 5U) << "the page, its scripts and the basemap's layers";
    EXPECT_EQ(outsideLoopback(asked), std::vector<std::string>{});
    EXPECT_EQ(tileRequests(proxy_.requests()), std::vector<std::string>{});
}

TEST_F(OfflineMapTest, TheOnlineLayerIsAskedForOnlyOnceSwitchedOn) {
    EXPECT_EQ(outsideLoopback(driver_->requestedUrlsUpToNow()), std::vector<std::string>{})
        << "before the switch";
    ASSERT_EQ(driver_->run(kSwitchOnline), true);
    for (int i = 0; i < 100 && tileRequests(proxy_.requests()).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(tileRequests(proxy_.requests()).empty()) << "the browser tried the tile host";
    const std::vector<std::string> online = outsideLoopback(driver_->requestedUrls());
    ASSERT_FALSE(online.empty());
    EXPECT_TRUE(online.front().starts_with("https://tile.openstreetmap.org/")) << online.front();
    EXPECT_EQ(driver_->run("return document.getElementById('online-note').hidden;"), false)
        << "the page says the map now comes from the internet";
}

// The online layer's host comes from a setting: the layer switcher shows it as text.
TEST_F(OfflineMapTest, TheTileHostIsShownAsText) {
    ServiceConfig config{
        testing_support::kKey, dir_->file("cells.sqlite"),
        parseTileSource("https://<img src=x id=injected>.example/{z}/{x}/{y}.png")};
    MapService hostile(std::move(config));
    ASSERT_FALSE(hostile.bind({"127.0.0.1", 0}));
    hostile.start();
    driver_->open("http://127.0.0.1:" + std::to_string(hostile.port()) +
                  mapPath(fromUtf8(cellRequest("0", "4321", "777")).text));
    ASSERT_TRUE(driver_->waitFor(kBasemapDrawn, 15));
    EXPECT_EQ(driver_->run("return document.getElementById('injected') === null;"), true);
    const nlohmann::json labels =
        driver_->run("return document.querySelector('.leaflet-control-layers-base').textContent;");
    EXPECT_NE(labels.get<std::string>().find("<img src=x id=injected>"), std::string::npos)
        << labels;
}

}  // namespace
}  // namespace cellspot::service
