/*
 * Runs the map service over loopback HTTP and checks what its pages, its two JSON interfaces and
 * its asset addresses answer. For a map page, cellRequest takes MNC, LAC, cell ID and optionally
 * an operator code; utf16 widens that text, mapPath turns it into an address and get fetches it.
 * Most tests ask the fixture's service_, whose data holds GSM cells 777 and 778 of LAC 4321, so
 * expected numbers trace back to those rows. Tests that need another clock or database start a
 * service of their own and pass it to get. A response is asserted to exist before its status or
 * body is read, since a failed request leaves nothing to dereference.
 */
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>

#include "page/page_files.h"
#include "service/page_template.h"
#include "service_fixture.h"

namespace cellspot::service {
namespace {

using testing_support::ServiceFixture;

// Keeps just the text member of the conversion's result, in the UTF-16 form that mapPath and
// uc_authcode are given here.
std::u16string utf16(const std::string& text) {
    return fromUtf8(text).text;
}

class MapServiceTest : public ServiceFixture {};

TEST_F(MapServiceTest, KnownCellPageShowsTheCellOnAMap) {
    const auto result = get(mapPath(utf16(cellRequest("0", "4321", "777"))));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string& page = result->body;
    // The fragments are looked for one by one, so their order on the page does not matter, and
    // EXPECT lets a single run report several missing ones. Quoted keys such as "radius" belong to
    // the JSON the page hands to its script; the others are markup a reader sees.
    for (const std::string expected :
         {"<h1>基站位置</h1>", "39.909230, 116.397428",  // WGS-84
          "39.910634, 116.403672",                       // GCJ-02
          "覆盖半径</th><td>800 米", "采样数</th><td>9", "最后更新</th><td>2023-11-14", "cells.csv",
          "/assets/leaflet/leaflet.js", "\"radius\":800.0",
          "<p class=\"place\">位置：北京市 东城区（近西城区界）（区县界 2020 年数据）</p>",
          "\"basemap\":\"/basemap/\"", "\"online\":true", "\"shownFirst\":false",
          // The data's provider is not known from its file name; its day is the newest row's,
          // long past.
          "数据提供</th><td>未知", "数据日期</th><td>2023-11-14", "超过 30 天"}) {
        EXPECT_NE(page.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(page.find("示例数据"), std::string::npos) << "imported data is not sample data";
    EXPECT_EQ(result->get_header_value("Referrer-Policy"), "no-referrer");
    // Looks for the one directive inside the header, so the rest of the policy may change without
    // failing this test.
    EXPECT_NE(result->get_header_value("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);
}

// A clock the test moves on while the service's threads read it.
class SteppingClock final : public Clock {
  public:
    explicit SteppingClock(std::int64_t seconds) : seconds_(seconds) {}
    // Coarser durations convert to seconds without loss: eleven hours add 39600.
    void advance(std::chrono::seconds by) { seconds_ += by.count(); }
    [[nodiscard]] std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(std::chrono::seconds(seconds_.load()));
    }

  private:
    // Seconds since the Unix epoch. A plain integer would be a data race here, because advance()
    // writes it on the test's thread while now() reads it on others.
    std::atomic<std::int64_t> seconds_;
};

// Asks for one address three times while the clock moves 12:00, 23:00, then 10:00 UTC the next
// day. From 14 November to 13 January is 16 + 31 + 13 = 60 days, so the first two answers say 60
// and the third must say 61, even though the address has not changed.
TEST_F(MapServiceTest, AKeptPageTellsTheDataAgeOfTheDayItIsAskedOn) {
    SteppingClock clock(1705147200);  // 2024-01-13 12:00 UTC; the data's day is 2023-11-14
    // The service is given the clock's address, so the clock is declared first: locals are
    // destroyed in reverse order and the service goes before it.
    const auto service = startService(dir_->file("cells.sqlite"), &clock);
    const std::string path = mapPath(utf16(cellRequest("0", "4321", "777")));
    // A failed request becomes an empty string, which then fails the text search instead of
    // dereferencing a missing result.
    const auto page = [&path, &service] {
        const auto result = get(path, *service);
        return result ? result->body : std::string();
    };
    EXPECT_NE(page().find("数据已有 60 天"), std::string::npos);
    clock.advance(std::chrono::hours(11));  // later the same day: the kept page holds
    EXPECT_NE(page().find("数据已有 60 天"), std::string::npos);
    clock.advance(std::chrono::hours(11));  // past midnight
    EXPECT_NE(page().find("数据已有 61 天"), std::string::npos);
}

TEST_F(MapServiceTest, AssetAddressesCarryADigestOfThePagesOwnFiles) {
    // A browser that kept an older version's script fetches the new one at a new address.
    const auto page = get(mapPath(utf16(cellRequest("0", "4321", "777"))));
    ASSERT_TRUE(page);
    const std::string stamped = "/assets/cellspot-map.js?v=" + assetStamp();
    EXPECT_NE(page->body.find("<script src=\"" + stamped + "\">"), std::string::npos);
    EXPECT_NE(page->body.find("/assets/cellspot.css?v=" + assetStamp()), std::string::npos);
    // Fetches the address with its query still attached, proving that the stamped form is served.
    // The public name differs from the file's own: cellspot-map.js carries the content of map.js.
    const auto script = get(stamped);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_EQ(script->body, page::pageFile("map.js").value());
}

TEST_F(MapServiceTest, TelecomAndLtePagesUseTheirOwnNames) {
    // The first argument, an MNC elsewhere, is a SID for this cell, and the page has to label it
    // so.
    const auto cdma = get(mapPath(utf16(cellRequest("13824", "1", "1001", "3"))));
    ASSERT_TRUE(cdma);
    EXPECT_EQ(cdma->status, 200);
    EXPECT_NE(cdma->body.find("<th>SID</th><td>13824"), std::string::npos);
    EXPECT_NE(cdma->body.find("<th>运营商</th><td>中国电信 (SID 13824)"), std::string::npos);
    // An LTE cell ID holds the eNodeB above its low eight bits and the sector within them:
    // 0xF120611 splits into 0xF1206 = 987654 and 0x11 = 17.
    const auto lte = get(mapPath(utf16(cellRequest("11", "33001", "0xF120611", "3"))));
    ASSERT_TRUE(lte);
    EXPECT_EQ(lte->status, 200);
    EXPECT_NE(lte->body.find("987654 / 17"), std::string::npos) << "eNodeB and sector";
}

TEST_F(MapServiceTest, APageSaysWhenThePickedOperatorIsNotTheMncs) {
    const auto unicom = get(mapPath(utf16(cellRequest("0", "4321", "0x309", "2"))));
    ASSERT_TRUE(unicom);
    EXPECT_NE(unicom->body.find("所选运营商为联通，MNC 0 属于中国移动"), std::string::npos);
    // The same cell (0x309 is 777) with the operator that does own MNC 0. Searching for the note's
    // opening words alone catches it whichever operators it would go on to name.
    const auto mobile = get(mapPath(utf16(cellRequest("0", "4321", "0x309", "1"))));
    ASSERT_TRUE(mobile);
    EXPECT_EQ(mobile->body.find("所选运营商"), std::string::npos);
}

TEST_F(MapServiceTest, UnknownCellOfAKnownAreaIsAnAreaEstimate) {
    // Cell 999 is not in the data but its LAC is, so the answer is still a 200, with the area's
    // position marked as an estimate both in the text and in the script's data.
    const auto result = get(mapPath(utf16(cellRequest("0", "4321", "999"))));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("<h1>区域估计位置</h1>"), std::string::npos);
    EXPECT_NE(result->body.find("不是该基站的实际位置"), std::string::npos);
    EXPECT_NE(result->body.find("\"estimate\":true"), std::string::npos);
    EXPECT_NE(result->body.find(
                  "<p class=\"place\">区域估计位置：北京市 东城区（区县界 2020 年数据）</p>"),
              std::string::npos);
}

TEST_F(MapServiceTest, UnknownCellSaysWhatWasSearchedAndHowToImport) {
    // Here the LAC is unknown as well, so there is nothing to estimate from and the status is 404.
    // The page still repeats the searched values.
    const auto result = get(mapPath(utf16(cellRequest("1", "2", "3"))));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_NE(result->body.find("未找到基站"), std::string::npos);
    EXPECT_NE(result->body.find("<th>LAC</th><td>2"), std::string::npos);
    EXPECT_NE(result->body.find("cellspot-cli import"), std::string::npos);
}

TEST_F(MapServiceTest, BadRequestsGetClearPages) {
    // Seals a valid request by hand with a different key, so that the key is what makes this token
    // unreadable, not the fields inside it.
    const std::string otherKey = "/mapv3/?p=" +
                                 toUtf8(Enscape(uc_authcode(utf16(cellRequest("0", "4321", "777")),
                                                            kEncodeOperation, u"otherkey123"))) +
                                 "&t5";
    struct Case {
        const char* why;
        std::string path;
        int status;
        std::string text;
    };
    // Three groups: tokens that cannot be read, readable tokens whose fields are unusable, and
    // paths that are not served. The plain field lists run cell ID, LAC, two further fields, MNC,
    // which is why 12.5 in first place is reported as a Cell ID and 1e30 in last place as an MNC.
    // A value that is a number but unusable gets a message naming the field; text that is no
    // number gets the general one.
    const std::vector<Case> cases = {
        {"no token", "/mapv3/?t5.5", 400, "无效的定位请求"},
        {"empty token", "/mapv3/?p=&t5", 400, "无效的定位请求"},
        {"junk token", "/mapv3/?p=1a2bYuS8WJ&t5", 400, "无效的定位请求"},
        {"malformed escape", "/mapv3/?p=%zz&t5", 400, "无效的定位请求"},
        {"sealed with another key", otherKey, 400, "无效的定位请求"},
        {"fields not identities", mapPath(u"a,b,1,x,0"), 400, "不是基站标识"},
        {"four fields", mapPath(u"1,2,1,0"), 400, "不是基站标识"},
        {"fractional Cell ID", mapPath(u"12.5,2,1,x,0"), 400, "Cell ID “12.5”带有小数部分"},
        {"negative LAC", mapPath(u"1,-2,1,x,0"), 400, "LAC “-2”是负数"},
        {"MNC out of range", mapPath(u"1,2,1,x,1e30"), 400, "MNC “1e30”太大"},
        {"markup in a value", mapPath(u"1,2,1,x,<b>-1</b>"), 400, "不是基站标识"},
        {"other path", "/etc/passwd", 404, "页面不存在"},
        {"asset outside the list", "/assets/leaflet/leaflet-src.js", 404, "页面不存在"},
        {"path traversal", "/assets/../../etc/passwd", 404, "页面不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto result = get(c.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_NE(result->body.find(c.text), std::string::npos) << result->body;
    }
}

TEST_F(MapServiceTest, EveryWholeNumberTheWindowAcceptsIsRead) {
    // Spellings of one number: 4.321e3 is 4321, and hexadecimal 10E1 is 4096 + 225 = 4321, with
    // either prefix and in either letter case. A fraction of zero passes, unlike the 12.5 refused
    // in BadRequestsGetClearPages. The page must show plain 4321 whatever was typed.
    for (const char* lac : {"4321", " 4321 ", "+4321", "4.321e3", "4321.0", "0x10E1", "&H10e1"}) {
        SCOPED_TRACE(lac);
        const auto result = get(mapPath(utf16(cellRequest("0", lac, "777"))));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_NE(result->body.find("<th>LAC</th><td>4321"), std::string::npos);
    }
}

TEST_F(MapServiceTest, GeolocateAnswersInTheApiShape) {
    httplib::Client client("127.0.0.1", service_->port());
    const std::string towers =
        R"({"cellTowers":[{"radioType":"gsm","mobileCountryCode":460,"mobileNetworkCode":0,)"
        R"("locationAreaCode":4321,"cellId":777,"signalStrength":-60}]})";
    const auto found = client.Post("/v1/geolocate", towers, "application/json");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    const auto answer = nlohmann::json::parse(found->body);
    // The tolerance is about a tenth of a metre of latitude, far below the 0.0014 degrees between
    // the cell's WGS-84 and GCJ-02 positions, so an answer in the shifted coordinates would fail.
    EXPECT_NEAR(answer["location"]["lat"].get<double>(), 39.90923, 1e-6);
    EXPECT_NEAR(answer["location"]["lng"].get<double>(), 116.397428, 1e-6);
    // 800 × 0.71 = 568.
    EXPECT_EQ(answer["accuracy"], 568) << "about two thirds lie within 0.71 of the range, 800 m";
    EXPECT_EQ(found->get_header_value("Content-Type"), "application/json; charset=utf-8");

    // A body that does not parse must still get a JSON answer, with the reason nested where
    // clients of this interface look for it.
    const auto bad = client.Post("/v1/geolocate", "{not json", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(nlohmann::json::parse(bad->body)["error"]["errors"][0]["reason"], "parseError");
}

TEST_F(MapServiceTest, OversizedRequestsAreRefused) {
    // The server has to reply rather than just drop the connection, or there would be no result to
    // read a status from.
    const auto result = get("/mapv3/?p=" + std::string(20000, 'A'));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 431) << "the request line counts toward the header's limit";
}

TEST_F(MapServiceTest, ServesItsAssets) {
    // The script and stylesheet are asked for without their version query, so the bare addresses
    // must work as well as the stamped ones.
    for (const char* path : {"/assets/leaflet/leaflet.js", "/assets/leaflet/leaflet.css",
                             "/assets/leaflet/images/marker-icon.png", "/assets/cellspot-map.js",
                             "/assets/cellspot.css", "/", "/help"}) {
        SCOPED_TRACE(path);
        const auto result = get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_FALSE(result->body.empty());
    }
}

TEST_F(MapServiceTest, JsonApiAnswersScripts) {
    const auto found = get("/api/cell?mnc=0&lac=4321&cellid=0x309");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    const auto json = nlohmann::json::parse(found->body);
    EXPECT_TRUE(json["found"].get<bool>());
    EXPECT_EQ(json["cells"][0]["radio"], "GSM");
    EXPECT_EQ(json["database"], "imported");
    EXPECT_EQ(json["cells"][0]["place"]["line"], "北京市 东城区（近西城区界）");
    EXPECT_EQ(json["cells"][0]["source"], "cells.csv");
    EXPECT_EQ(json["cells"][0]["credit"]["provider"], "");
    EXPECT_EQ(json["cells"][0]["data_day"], "2023-11-14");

    const auto estimate = get("/api/cell?mnc=0&lac=4321&cellid=1");
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->status, 200);
    // Copies the member out of a temporary document; binding a reference here would leave it
    // dangling after this statement.
    const auto area = nlohmann::json::parse(estimate->body)["area_estimate"];
    EXPECT_EQ(area["place"]["province_code"], "110000");

    EXPECT_EQ(json["query"]["operator"]["label"], "中国移动 (460-00)");
    EXPECT_FALSE(json.contains("operator_mismatch")) << "only when an operator is given";
    // The escaped bytes are 联通 in UTF-8: this interface takes the operator by name, where the map
    // requests above pass a code. The earlier answer, asked without an operator, carries no
    // mismatch field.
    const auto picked = get("/api/cell?mnc=0&lac=4321&cellid=0x309&operator=%E8%81%94%E9%80%9A");
    ASSERT_TRUE(picked);
    EXPECT_EQ(nlohmann::json::parse(picked->body)["operator_mismatch"],
              "所选运营商为联通，MNC 0 属于中国移动");

    const auto missing = get("/api/cell?mnc=9&lac=9&cellid=9");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // A missing cell ID, a LAC that is no number and an mcc that is no number. The mcc may be left
    // out, as the requests above do, but is checked once given. These are 400, kept apart from the
    // 404 of a well-formed question without a match.
    for (const char* bad : {"/api/cell?mnc=0&lac=4321", "/api/cell?mnc=0&lac=x&cellid=1",
                            "/api/cell?mnc=0&lac=1&cellid=1&mcc=abc"}) {
        SCOPED_TRACE(bad);
        const auto result = get(bad);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
        EXPECT_TRUE(nlohmann::json::parse(result->body).contains("error"));
    }
}

TEST_F(MapServiceTest, NeighbouringCellsForScriptsAndOnThePage) {
    // The centre is cell 777's own position, so it comes first at distance 0. Two cells are found
    // under a limit of five, so nothing was cut off and "more" is false.
    const auto around = get("/api/cells?lat=39.90923&lon=116.397428&radius=3000&limit=5");
    ASSERT_TRUE(around);
    EXPECT_EQ(around->status, 200);
    EXPECT_EQ(around->get_header_value("Content-Type"), "application/json; charset=utf-8");
    const auto json = nlohmann::json::parse(around->body);
    ASSERT_EQ(json["cells"].size(), 2U) << around->body;
    EXPECT_EQ(json["cells"][0]["cell"], 777);
    EXPECT_EQ(json["cells"][0]["distance_m"], 0);
    EXPECT_EQ(json["cells"][1]["cell"], 778);
    EXPECT_FALSE(json["more"].get<bool>());

    const auto bad = get("/api/cells?lat=39.9&lon=east");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    // rfind with position 0 tests for a prefix: the message must open with the parameter and the
    // value that was refused.
    EXPECT_EQ(nlohmann::json::parse(bad->body)["error"].get<std::string>().rfind("lon \"east\"", 0),
              0U);

    // The page for 777 draws 778 as a neighbour, and not 777 itself.
    const auto page = get(mapPath(utf16(cellRequest("0", "4321", "777"))));
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("\"neighbours\":[{"), std::string::npos);
    // The separator after the number ends it, so 777 or 778 cannot match inside a longer cell ID.
    EXPECT_NE(page->body.find("GSM 460-0-4321-778 · "), std::string::npos);
    EXPECT_EQ(page->body.find("GSM 460-0-4321-777 · "), std::string::npos);
    EXPECT_NE(page->body.find("附近已知的 1 个基站"), std::string::npos);
}

TEST_F(MapServiceTest, WithoutADatabaseTheSampleAnswersAndSaysHowToImport) {
    // Nothing in this test creates a database at that path, so the service answers from the sample
    // data, which knows cell 12345.
    const auto sampleService = startService(dir_->file("not-yet/cells.sqlite"));
    const auto result = get(mapPath(utf16(cellRequest("0", "4321", "12345"))), *sampleService);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("示例数据"), std::string::npos);
    EXPECT_NE(result->body.find("尚未导入基站数据库"), std::string::npos);
    EXPECT_NE(result->body.find("cellspot-cli import"), std::string::npos);
    // A miss must mention the absent database too, or the reader would take the sample's few cells
    // for the whole search.
    const auto unknown = get(mapPath(utf16(cellRequest("7", "7", "7"))), *sampleService);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_NE(unknown->body.find("尚未导入基站数据库"), std::string::npos);
}

}  // namespace
}  // namespace cellspot::service
