/*
 * Checks the steps from a request's text to the page drawn for it, by direct calls and without
 * starting a server. The token test seals and escapes a request itself and expects the reader to
 * undo both. The settings tests feed strings to the parsers for listen addresses and tile sources.
 * The page tests fill in lookup results by hand, pass them to lookupPage and search the HTML for
 * exact pieces, so a change of wording or markup there shows up here.
 */
#include "service/map_request.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/authcode.h"
#include "core/escape.h"
#include "core/utf8.h"
#include "service/map_page.h"
#include "service/page_template.h"
#include "service/service_settings.h"

namespace cellspot::service {
namespace {

constexpr std::u16string_view kKey = u"abcdefg1234";

// Works from the inside out: the request is sealed with the key, escaped for use in a URL and then
// turned into UTF-8. The tail has no equals sign, so the reader must also cope with a parameter
// that is a bare word.
std::string queryFor(std::u16string_view request) {
    return "p=" + toUtf8(Enscape(uc_authcode(request, kEncodeOperation, kKey))) + "&t9.5";
}

TEST(MapRequestTest, ReadsTheFiveFieldsOfAnOpenedToken) {
    // The first two fields are the cell and the area. The last one is the MNC, read as 0 despite
    // the spaces around it. The operator comes out as 联通 although the MNC is 0, so it is not
    // derived from the MNC, and 460 is not in the token at all.
    const MapRequestResult result =
        readMapRequest(queryFor(u"12345,4321,2,ea09bb364ef1bffd889e76b7a59035fc, 0 "), kKey);
    ASSERT_TRUE(std::holds_alternative<MapRequest>(result));
    const auto& request = std::get<MapRequest>(result);
    EXPECT_EQ(request.query.cell, 12345);
    EXPECT_EQ(request.query.area, 4321);
    EXPECT_EQ(request.query.mnc, 0);
    EXPECT_EQ(request.query.mcc, 460);
    EXPECT_EQ(request.operatorText, u"联通");
}

TEST(MapRequestTest, FindsRawParameters) {
    EXPECT_EQ(rawParameter("p=abc&t5.5", "p"), "abc");
    // The value is returned still escaped: %2B does not become a plus sign here, so decoding is
    // left to the caller.
    EXPECT_EQ(rawParameter("t5.5&p=a%2Bb", "p"), "a%2Bb");
    // The name must match in full, so pp is not taken for p. A missing name gives nullopt, not an
    // empty string.
    EXPECT_EQ(rawParameter("pp=1&p=2", "p"), "2");
    EXPECT_EQ(rawParameter("t5", "p"), std::nullopt);
    EXPECT_EQ(rawParameter("", "p"), std::nullopt);
}

TEST(ServiceSettingsTest, ParsesListenAddresses) {
    EXPECT_EQ(parseListenAddress("127.0.0.1:8437")->port, 8437);
    // Without a host the address falls back to loopback, so a bare port does not open the service
    // to the network.
    EXPECT_EQ(parseListenAddress(":9000")->host, "127.0.0.1");
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
    // dropped from the host.
    EXPECT_EQ(parseListenAddress("[::1]:80")->host, "::1");
    EXPECT_EQ(parseListenAddress("0.0.0.0:0")->port, 0);
    // In turn: no colon, no port, a port above 65535, a space in the host, a semicolon in the
    // host, and letters after the digits.
    for (const char* bad : {"8437", "host:", "host:99999", "a b:80", "h;rm:1", "host:80x"}) {
        EXPECT_FALSE(parseListenAddress(bad).has_value()) << bad;
    }
}

TEST(ServiceSettingsTest, TileSourcesAreOnlineGcj02OrLocalPackages) {
    struct Case {
        const char* setting;
        bool onlineFirst;
        const char* url;
        bool gcj02;
        const char* packagePath;
        bool online;
        bool shownFirst;
    };
    // The first two rows differ in onlineFirst alone, and only shownFirst follows it. A local
    // package is shown first even without that flag, and an empty setting is not shown first even
    // with it. The gcj02: prefix is taken off before the rest is read, so
    // gcj02:mbtiles:/data/gaode.mbtiles yields the flag, the package path and the service's own
    // /tiles address.
    const std::vector<Case> cases = {
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", false,
         "https://tile.openstreetmap.org/{z}/{x}/{y}.png", false, "", true, false},
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", true,
         "https://tile.openstreetmap.org/{z}/{x}/{y}.png", false, "", true, true},
        {"gcj02:https://example.test/{z}/{x}/{y}.png", false,
         "https://example.test/{z}/{x}/{y}.png", true, "", true, false},
        {"mbtiles:/data/hangzhou.mbtiles", false, "/tiles/{z}/{x}/{y}", false,
         "/data/hangzhou.mbtiles", false, true},
        {"gcj02:mbtiles:/data/gaode.mbtiles", false, "/tiles/{z}/{x}/{y}", true,
         "/data/gaode.mbtiles", false, true},
        {"", true, "", false, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const TileSource source = parseTileSource(c.setting, c.onlineFirst);
        EXPECT_EQ(source.url, c.url);
        EXPECT_EQ(source.gcj02, c.gcj02);
        EXPECT_EQ(source.packagePath, c.packagePath);
        EXPECT_EQ(source.online(), c.online);
        EXPECT_EQ(source.shownFirst, c.shownFirst);
    }
    EXPECT_FALSE(parseTileSource(kDefaultTiles).attribution.empty());
}

TEST(MapPageTest, TemplatesEscapeHtml) {
    const std::string html =
        renderTemplate("row", {{"label", "<a href=\"x\">'&'</a>"}, {"value", "</td>"}});
    EXPECT_EQ(html,
              "<tr><th>&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;</th>"
              "<td>&lt;/td&gt;</td></tr>\n");
    EXPECT_EQ(scriptSafeJson({{"label", "</script><script>"}}),
              "{\"label\":\"\\u003c/script>\\u003cscript>\"}");
    EXPECT_THROW((void)renderTemplate("absent", {}), std::logic_error);
}

TEST(MapPageTest, NrCellsShowTheirGnbAndCell) {
    celldb::LookupResult result;
    celldb::CellHit hit;
    hit.row = {"NR", 460, 0, 22801, 4227858433, 120.18, 30.28, 500, 1, 0, 0};
    result.cells.push_back(hit);
    const MapRequest request{{460, 0, 22801, 4227858433}, u"移动"};
    const TileSource tiles = parseTileSource("");
    // An NR cell identity has 36 bits, so a 24-bit gNB ID leaves 12 for the cell: 4227858433 is
    // 1032192 × 4096 + 1. With 32 bits, 4 are left, and the same number is 264241152 × 16 + 1.
    // Leaving gnbBits out gives the 24-bit reading.
    EXPECT_NE(lookupPage(request, {result, false}, {}, {.tiles = tiles, .databasePath = "db"})
                  .html.find("<th>gNB / 小区</th><td>1032192 / 1（24 位 gNB ID）"),
              std::string::npos);
    EXPECT_NE(lookupPage(request, {result, false}, {},
                         {.tiles = tiles, .databasePath = "db", .gnbBits = 32})
                  .html.find("<td>264241152 / 1（32 位 gNB ID）"),
              std::string::npos);
}

TEST(MapPageTest, AnAreaEstimateSpreadWideSaysItIsRough) {
    const MapRequest request{{460, 0, 4321, 1}, u"移动"};
    const TileSource tiles = parseTileSource("");
    // The spread is in metres, so 25000 lies above the page's 20 km limit and 5000 below it. The
    // sentence for the reader and the flag in the page's data must agree.
    for (const auto& [spread, rough] : {std::pair{25000.0, true}, std::pair{5000.0, false}}) {
        celldb::LookupResult result;
        result.area = celldb::AreaEstimate{{30.25, 120.15}, spread, 3, {"GSM", "LTE"}};
        const std::string html =
            lookupPage(request, {result, false}, {}, {.tiles = tiles, .databasePath = "db"}).html;
        EXPECT_EQ(html.find("这些基站分布超过 20 公里，这个估计很粗略") != std::string::npos, rough)
            << spread;
        EXPECT_EQ(html.find("\"rough\":true") != std::string::npos, rough) << spread;
        EXPECT_NE(html.find("<td>GSM、LTE</td>"), std::string::npos);
    }
}

TEST(MapPageTest, PointsCarryTheirGcjTwinForGcjLayers) {
    celldb::LookupResult result;
    celldb::CellHit hit;
    // A row takes longitude before latitude, the opposite of the estimate's centre in the test
    // above.
    hit.row = {"GSM", 460, 0, 1, 2, 116.397428, 39.90923, 100, 1, 0, 0};
    hit.source = "x</script><script>alert(1)</script>.csv";
    result.cells.push_back(hit);
    const MapRequest request{{460, 0, 1, 2}, u"移动"};
    const Page gcj =
        lookupPage(request, {result, false}, {},
                   {.tiles = parseTileSource("gcj02:https://t/{z}"), .databasePath = "db"});
    EXPECT_NE(gcj.html.find("\"lat\":39.90923"), std::string::npos);
    // Only the leading digits are compared, so rounding further on does not matter. The shift
    // moves the latitude from 39.90923 to about 39.91063, and the unshifted value must still be on
    // the page beside it.
    EXPECT_NE(gcj.html.find("\"gcj\":[39.91063"), std::string::npos);
    EXPECT_NE(gcj.html.find("\"gcj02\":true"), std::string::npos);
    EXPECT_EQ(gcj.html.find("<script>alert"), std::string::npos) << "source names are escaped";
}

}  // namespace
}  // namespace cellspot::service
