// The map page as the window shows it: 820 x 460 pixels, drawn by headless Chromium.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/utf8.h"
#include "service/map_service.h"
#include "service_fixture.h"
#include "web_driver.h"

namespace cellspot::service {
namespace {

using testing_support::freePort;
using testing_support::ServiceFixture;
using testing_support::WebDriver;

// Multiplied by 256 this leaves the low eight bits of a cell ID free for the sector number.
constexpr std::int64_t kENodeB = 99001;
constexpr int kWindowWidth = 820;
constexpr int kWindowHeight = 460;

// The looked-up LTE cell, its site's other sector, a GSM cell inside its 1 km circle
// and cells around.
std::string layoutDump() {
    // 99001 × 256 + 1 = 25344257, and the second sector is one higher. SetUp rebuilds the first
    // number for its request, so the two expressions must stay in step.
    const std::string cell = std::to_string(kENodeB * 256 + 1);
    const std::string sector = std::to_string(kENodeB * 256 + 2);
    // Longitude comes before latitude, and the range in metres follows. Cell 55 lies roughly 300 m
    // east and 170 m south of the looked-up cell, well within its 1000 m. Cell 56, the UMTS cell
    // and the NR cell are placed over 1000 m away along at least one axis, which keeps them out of
    // the circle's bounding box too, so kNeighbourInCircle has one candidate. The NR cell ID
    // exceeds a signed 32-bit integer.
    return celldb::testing_support::kHeader + "LTE,460,0,5000," + cell +
           ",,116.400,39.900,1000,20,1,1600000000,1700000000,0\n" + "LTE,460,0,5000," + sector +
           ",,116.402,39.902,800,20,1,1600000000,1700000000,0\n" +
           "GSM,460,0,5000,55,,116.4035,39.8985,500,20,1,1600000000,1700000000,0\n" +
           "GSM,460,0,5000,56,,116.412,39.907,500,20,1,1600000000,1700000000,0\n" +
           "UMTS,460,1,6000,70001,,116.388,39.893,500,20,1,1600000000,1700000000,0\n" +
           "NR,460,0,5000,4227858433,,116.392,39.910,500,20,1,1600000000,1700000000,0\n";
}

// The rectangle of the first element a selector finds, and of the map.
constexpr const char* kGeometry = R"js(
  function box(element) {
    if (!element) return null;
    var r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  }
  var page = document.documentElement;
  return {
    map: box(document.getElementById('map')),
    circle: box(document.querySelector('path.cell-circle')),
    pageScrollsSideways: page.scrollWidth > page.clientWidth,
    detailsClosed: document.body.classList.contains('details-closed'),
    innerWidth: window.innerWidth
  };
)js";

// The centre of the first neighbour dot that lies inside the circle's box.
constexpr const char* kNeighbourInCircle = R"js(
  var c = document.querySelector('path.cell-circle').getBoundingClientRect();
  var dots = document.querySelectorAll('path.neighbour');
  for (var i = 0; i < dots.length; ++i) {
    var d = dots[i].getBoundingClientRect();
    var x = d.left + d.width / 2, y = d.top + d.height / 2;
    if (x > c.left && x < c.right && y > c.top && y < c.bottom) return [Math.round(x), Math.round(y)];
  }
  return null;
)js";

// Gives each test a fresh service and browser, while the imported database stays in the fixture's
// directory for the next one.
class PageLayoutTest : public ServiceFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromedriver"))
            << "install the chromium-driver package";
        const std::string database = dir_->file("layout.sqlite");
        // SetUp runs before each test but dir_ outlives a single test, so the import is done once.
        // The block also closes the writable handle before the service opens the same file. The
        // import's result is dropped; without the rows, the wait for neighbours below would fail.
        if (!std::filesystem::exists(database)) {
            auto writable = celldb::CellDatabase::openForImport(database);
            (void)celldb::importDumps(writable, {dir_->write("layout.csv", layoutDump())});
        }
        layoutService_ = startService(database);
        driver_ = std::make_unique<WebDriver>(freePort(), std::vector<std::string>{});
        // Resized before the page is opened, so its first layout already happens at the tested
        // size.
        driver_->resize(kWindowWidth, kWindowHeight);
        const std::string request =
            cellRequest("0", "5000", std::to_string(kENodeB * 256 + 1).c_str());
        driver_->open("http://127.0.0.1:" + std::to_string(layoutService_->port()) +
                      mapPath(fromUtf8(request).text));
        // Both conditions matter: measuring before the view is fitted would give boxes that still
        // move, and searching before the neighbours are drawn would find no dot to click.
        ASSERT_TRUE(
            driver_->waitFor("return document.getElementById('map').dataset.view === 'fitted' && "
                             "document.querySelectorAll('path.neighbour').length > 0;",
                             15));
    }

    // Declared before the browser so that it is destroyed after it: the page never outlives the
    // service it talks to.
    std::unique_ptr<MapService> layoutService_;
    std::unique_ptr<WebDriver> driver_;
};

TEST_F(PageLayoutTest, TheWindowsSizeShowsTheMapWithTheCircleInViewAndNoSidewaysScroll) {
    // One script takes the measurements together, so the boxes compared below belong to the same
    // moment.
    const nlohmann::json geometry = driver_->run(kGeometry);
    ASSERT_FALSE(geometry["circle"].is_null()) << geometry;
    EXPECT_LE(geometry["innerWidth"].get<int>(), kWindowWidth);
    EXPECT_EQ(geometry["pageScrollsSideways"], false);
    EXPECT_EQ(geometry["detailsClosed"], true) << "the details fold in a small window";
    const nlohmann::json& map = geometry["map"];
    const nlohmann::json& circle = geometry["circle"];
    // Allows 20 pixels for margins or a scrollbar: the map must be at least 800 wide.
    EXPECT_GE(map["right"].get<double>() - map["left"].get<double>(), kWindowWidth - 20)
        << "the map takes the window's width";
    // Left and top must not be smaller than the map's, right and bottom not larger; together the
    // two loops put the circle's whole box inside the map.
    for (const char* side : {"left", "top"}) {
        EXPECT_GE(circle[side].get<double>(), map[side].get<double>()) << side << geometry;
    }
    for (const char* side : {"right", "bottom"}) {
        EXPECT_LE(circle[side].get<double>(), map[side].get<double>()) << side << geometry;
    }
    const double circleHeight = circle["bottom"].get<double>() - circle["top"].get<double>();
    const double mapHeight = map["bottom"].get<double>() - map["top"].get<double>();
    // The lower bound to go with the containment above, which a tiny circle would also meet. On a
    // map 400 pixels high the circle must be taller than 100.
    EXPECT_GT(circleHeight, mapHeight / 4) << "fitted to the circle, not a dot on a region";

    // Opened, the details lie over the map and still do not scroll sideways.
    (void)driver_->run("document.getElementById('details-toggle').click();");
    // The width test proves the panel is showing: a hidden element reports 0 for both scroll and
    // client width and would pass the second comparison.
    EXPECT_EQ(driver_->run("var d = document.getElementById('details');"
                           "return d.offsetWidth > 0 && d.scrollWidth <= d.clientWidth;"),
              true);
    EXPECT_EQ(driver_->run("return document.documentElement.scrollWidth <= "
                           "document.documentElement.clientWidth;"),
              true);
}

TEST_F(PageLayoutTest, ANeighbourInsideTheCircleOpensItsPopupOnClick) {
    const nlohmann::json point = driver_->run(kNeighbourInCircle);
    ASSERT_TRUE(point.is_array()) << "no neighbour dot inside the circle";
    // Clicks a point in the viewport rather than the element itself, so the click reaches whatever
    // is drawn on top there. If the circle covered the dot, the neighbour's popup would not open.
    driver_->clickAt(point[0].get<int>(), point[1].get<int>());
    // The popup's text must begin with cell 55's label, so a popup belonging to the looked-up cell
    // does not count. On a timeout the failure shows what was open instead.
    ASSERT_TRUE(
        driver_->waitFor("var p = document.querySelector('.leaflet-popup-content');"
                         "return !!p && p.textContent.indexOf('GSM 460-0-5000-55') === 0;",
                         5))
        << driver_->run(
               "var p = document.querySelector('.leaflet-popup-content');"
               "return p ? p.textContent : 'no popup';");
}

TEST_F(PageLayoutTest, TheSitesCellsAreDrawnAsOneGroupApartFromTheNeighbours) {
    // The two are the looked-up sector and its sibling, joined by a single site shape.
    EXPECT_EQ(driver_->run("return document.querySelectorAll('path.site-cell').length;"), 2);
    EXPECT_EQ(driver_->run("return document.querySelectorAll('path.site').length;"), 1);
    // Collecting the fills as object keys removes duplicates, so the two GSM dots count once.
    const nlohmann::json fills = driver_->run(
        "var seen = {}; document.querySelectorAll('path.neighbour').forEach(function (p) {"
        " seen[p.getAttribute('fill')] = true; }); return Object.keys(seen).sort();");
    for (const auto& fill : fills) {
        EXPECT_TRUE(fill == "#6b7280" || fill == "#2e8b57" || fill == "#8e44ad")
            << fill << ": GSM grey, UMTS green or NR purple";
    }
    EXPECT_GE(fills.size(), 2U) << "the radios have colours of their own";
    // Reads the data embedded in the page rather than the drawn dots. The only other LTE row is
    // the site's second sector, so a list without LTE shows that it was left out.
    const nlohmann::json radios = driver_->run(
        "return JSON.parse(document.getElementById('cell-data').textContent).neighbours"
        ".map(function (n) { return n.radio; }).sort();");
    EXPECT_EQ(radios, nlohmann::json({"GSM", "GSM", "NR", "UMTS"}))
        << "the site's own sector is not among the neighbours";
}

}  // namespace
}  // namespace cellspot::service
