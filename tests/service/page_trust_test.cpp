// What a person sees of the map page at the window's 820 x 460 without unfolding anything:
// the warnings that decide whether to trust the dot, the credits in the map's corner, and a
// legend when one query finds several cells. Drawn by headless Chromium.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/utf8.h"
#include "service/map_service.h"
#include "service_fixture.h"
#include "web_driver.h"

namespace cellspot::service {
namespace {

using testing_support::freePort;
using testing_support::ServiceFixture;
using testing_support::WebDriver;

constexpr int kWindowWidth = 820;
constexpr int kWindowHeight = 460;

// The day the pages are drawn on: the rows below were last updated three years before.
const FixedClock& drawingDay() {
    static const FixedClock clock(
        std::chrono::sys_days(std::chrono::year(2026) / std::chrono::December / 14));
    return clock;
}

// One cell known as GSM and as UMTS a kilometre apart (two hits, few samples, updated in
// 2023), and an area whose cells lie 60 km apart (a rough estimate).
std::string trustDump() {
    return celldb::testing_support::kHeader +
           "GSM,460,0,5000,55,,116.400,39.900,800,2,1,1600000000,1700000000,0\n"
           "UMTS,460,0,5000,55,,116.410,39.905,800,2,1,1600000000,1700000000,0\n"
           "GSM,460,0,7000,1,,116.000,39.900,800,20,1,1600000000,1700000000,0\n"
           "GSM,460,0,7000,2,,116.700,39.900,800,20,1,1600000000,1700000000,0\n";
}

// The text a person can see: every text in the viewport that nothing lies over.
constexpr const char* kVisibleText = R"js(
  var seen = [];
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim()) continue;
    var range = document.createRange();
    range.selectNodeContents(node);
    var rects = range.getClientRects();
    for (var i = 0; i < rects.length; ++i) {
      var r = rects[i];
      var x = r.left + r.width / 2, y = r.top + r.height / 2;
      if (r.width < 1 || x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) continue;
      var top = document.elementFromPoint(x, y);
      if (top && (top === node.parentNode || top.contains(node.parentNode))) {
        seen.push(node.textContent);
        break;
      }
    }
  }
  return seen.join('\n');
)js";

struct TrustCase {
    const char* name;
    bool sampleService;  // a service without a database answers from the sample data
    const char* lac;
    const char* cell;
    const char* operatorCode;         // 1 移动, 2 联通
    std::vector<std::string> seen;    // each must be visible
    std::vector<std::string> unseen;  // none may be anywhere on the page
    int legendEntries;                // 0: no legend
};

class PageTrustTest : public ServiceFixture {
  protected:
    static void SetUpTestSuite() {
        ServiceFixture::SetUpTestSuite();
        const std::string database = dir_->file("trust.sqlite");
        auto writable = celldb::CellDatabase::openForImport(database);
        (void)celldb::importDumps(writable, {dir_->write("cell_towers.csv", trustDump())});
        dumpService_ = startService(database, &drawingDay());
        sampleService_ = startService(dir_->file("none.sqlite"), &drawingDay());
        driver_ = std::make_unique<WebDriver>(freePort(), std::vector<std::string>{});
        driver_->resize(kWindowWidth, kWindowHeight);
    }

    static void TearDownTestSuite() {
        driver_.reset();
        dumpService_.reset();
        sampleService_.reset();
        ServiceFixture::TearDownTestSuite();
    }

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromedriver"))
            << "install the chromium-driver package";
    }

    // Opens the case's page and waits until its map is drawn.
    static void open(const TrustCase& test) {
        const MapService& service = test.sampleService ? *sampleService_ : *dumpService_;
        const std::string request = cellRequest("0", test.lac, test.cell, test.operatorCode);
        driver_->open("http://127.0.0.1:" + std::to_string(service.port()) +
                      mapPath(fromUtf8(request).text));
        ASSERT_TRUE(driver_->waitFor(
            "return document.getElementById('map').dataset.view === 'fitted';", 15));
    }

    static std::unique_ptr<MapService> dumpService_;
    static std::unique_ptr<MapService> sampleService_;
    static std::unique_ptr<WebDriver> driver_;
};

std::unique_ptr<MapService> PageTrustTest::dumpService_;
std::unique_ptr<MapService> PageTrustTest::sampleService_;
std::unique_ptr<WebDriver> PageTrustTest::driver_;

TEST_F(PageTrustTest, WhatToKnowBeforeTrustingTheDotIsSeenWithoutUnfolding) {
    const std::vector<TrustCase> cases = {
        {"two hits from a dump three years old, 联通 picked for China Mobile's MNC",
         false,
         "5000",
         "55",
         "2",
         {"2 个结果：GSM、UMTS", "数据已有 1126 天（2023-11-14）", "基站 3 年未更新",
          "只有 2 个采样", "运营商不符：所选运营商为联通，MNC 0 属于中国移动",
          "基站数据：OpenCellID, CC BY-SA 4.0", "底图：Natural Earth", "GSM 55", "UMTS 55"},
         {"SAMPLE DATA", "made up"},
         2},
        {"the bundled sample data, known as GSM and UMTS",
         true,
         "4321",
         "12345",
         "1",
         {"示例数据，并非真实基站", "基站数据：示例数据（虚构，并非真实基站）",
          "底图：Natural Earth", "2 个结果"},
         {"SAMPLE DATA", "made up", "数据已有", "运营商不符"},
         2},
        {"an area estimate over cells 60 km apart",
         false,
         "7000",
         "999",
         "1",
         {"区域估计，不是基站位置", "估计很粗略：基站分布超过 20 公里", "底图：Natural Earth",
          "基站数据："},
         {"运营商不符"},
         0},
    };
    for (const TrustCase& test : cases) {
        SCOPED_TRACE(test.name);
        open(test);
        ASSERT_EQ(driver_->run("return document.body.classList.contains('details-closed');"), true)
            << "at the window's size the details are folded";
        const std::string visible = driver_->run(kVisibleText).get<std::string>();
        for (const std::string& text : test.seen) {
            EXPECT_NE(visible.find(text), std::string::npos) << text << " in:\n" << visible;
        }
        const std::string page = driver_->run("return document.body.textContent;");
        for (const std::string& text : test.unseen) {
            EXPECT_EQ(page.find(text), std::string::npos) << text;
        }
        EXPECT_EQ(driver_->run("return document.querySelectorAll('#hits-legend .legend-entry')"
                               ".length;"),
                  test.legendEntries);
        if (test.legendEntries > 1) {
            const nlohmann::json fills = driver_->run(
                "var seen = {}; document.querySelectorAll('path.cell-dot').forEach(function (p) {"
                " seen[p.getAttribute('fill')] = true; }); return Object.keys(seen).length;");
            EXPECT_EQ(fills, test.legendEntries) << "each hit has a marker of its own colour";
        }
    }
}

}  // namespace
}  // namespace cellspot::service
