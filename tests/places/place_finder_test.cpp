#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <limits>

#include "places/place_finder.h"
#include "places/place_json.h"
#include "places/place_source.h"

namespace cellspot::places {
namespace {

// The boundaries the build made from the open data, read once for the suite.
const PlaceFinder& builtFinder() {
    static const PlaceFinder finder = PlaceFinder::fromFile(PlaceSource::defaultPath());
    return finder;
}

struct KnownPoint {
    const char* what;
    double lat;
    double lon;
    const char* line;  // "" at sea
    const char* provinceCode;
    const char* cityCode;
};

TEST(PlaceFinderTest, NamesKnownPoints) {
    const std::vector<KnownPoint> points = {
        {"Tiananmen, Beijing", 39.9087, 116.3975, "北京市", "110000", "110000"},
        {"People's Square, Shanghai", 31.2304, 121.4737, "上海市", "310000", "310000"},
        {"West Lake, Hangzhou", 30.2590, 120.1300, "浙江省 杭州市", "330000", "330100"},
        {"Guangzhou", 23.1291, 113.2644, "广东省 广州市", "440000", "440100"},
        {"Chengdu", 30.5728, 104.0668, "四川省 成都市", "510000", "510100"},
        {"Lhasa", 29.6500, 91.1000, "西藏自治区 拉萨市", "540000", "540100"},
        {"Urumqi", 43.8256, 87.6168, "新疆维吾尔自治区 乌鲁木齐市", "650000", "650100"},
        {"Chongqing", 29.5630, 106.5516, "重庆市", "500000", "500000"},
        {"Sanya, Hainan", 18.2528, 109.5119, "海南省 三亚市", "460000", "460200"},
        {"Mid-Levels, Hong Kong Island", 22.2741, 114.1440, "香港特别行政区", "810000", ""},
        {"Macau peninsula", 22.1987, 113.5439, "澳门特别行政区", "820000", ""},
        {"Taipei", 25.0330, 121.5654, "台湾省 台北市", "710000", ""},
        {"Ruili, on the Myanmar border", 24.0128, 97.8516, "云南省 德宏傣族景颇族自治州", "530000",
         "533100"},
        {"Manzhouli, by Russia and Mongolia", 49.5978, 117.3790, "内蒙古自治区 呼伦贝尔市",
         "150000", "150700"},
        {"Dandong, on the Yalu", 40.1290, 124.3944, "辽宁省 丹东市", "210000", "210600"},
        {"Pyongyang", 39.0392, 125.7625, "朝鲜", "", ""},
        {"Tokyo", 35.6762, 139.6503, "日本", "", ""},
        {"Paris", 48.8566, 2.3522, "法国", "", ""},
        {"New York", 40.7128, -74.0060, "美国", "", ""},
        {"East China Sea", 30.0, 125.0, "", "", ""},
        {"Pacific, on the equator", 0.0, -140.0, "", "", ""},
        {"South China Sea", 15.0, 115.0, "", "", ""},
    };
    for (const KnownPoint& point : points) {
        SCOPED_TRACE(point.what);
        const auto place = builtFinder().find(point.lat, point.lon);
        if (*point.line == '\0') {
            EXPECT_FALSE(place.has_value()) << placeLine(*place);
            continue;
        }
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(placeLine(*place), point.line);
        EXPECT_EQ(place->provinceCode, point.provinceCode);
        if (*point.cityCode != '\0') {
            EXPECT_EQ(place->cityCode, point.cityCode);
        }
    }
}

TEST(PlaceFinderTest, RefusesWhatIsNotACoordinate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, double>> points = {
        {nan, 120}, {30, nan}, {90.5, 120}, {30, 180.5}, {-91, 0}};
    for (const auto& [lat, lon] : points) {
        EXPECT_FALSE(builtFinder().find(lat, lon).has_value());
    }
}

// A square province with a square hole, and a prefecture filling its west half.
std::vector<Region> squareWorld() {
    const auto ring = [](double south, double west, double north, double east) {
        return makeRing({toGridPoint(south, west), toGridPoint(south, east),
                         toGridPoint(north, east), toGridPoint(north, west)});
    };
    Region province{RegionKind::Area, {"中国", "CN", "测试省", "990000", "", ""}, {}, {}};
    province.rings = {ring(10, 10, 12, 12), ring(10.8, 10.8, 11.2, 11.2)};
    province.box = boxOf({province.rings[0].box.low, province.rings[0].box.high});
    Region prefecture{RegionKind::Prefecture, {"", "CN", "", "990000", "西市", "990100"}, {}, {}};
    prefecture.rings = {ring(10, 10, 12, 11)};
    prefecture.box = prefecture.rings[0].box;
    return {province, prefecture};
}

TEST(PlaceFinderTest, ReadsHolesAndPrefecturesFromTheRings) {
    const PlaceFinder finder(squareWorld());
    struct Case {
        const char* what;
        double lat;
        double lon;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"west half", 11.5, 10.5, "测试省 西市"},
        {"east half, no prefecture there", 11.5, 11.5, "测试省"},
        {"in the hole", 11.0, 11.0, ""},
        {"outside", 13.0, 11.0, ""},
        {"across the 1-degree squares", 10.01, 11.99, "测试省"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto place = finder.find(c.lat, c.lon);
        EXPECT_EQ(place ? placeLine(*place) : "", c.line);
    }
}

TEST(PlaceJsonTest, LeavesOutMissingLevelsAndIsNullAtSea) {
    EXPECT_TRUE(placeJson(std::nullopt).is_null());
    const nlohmann::json abroad = placeJson(Place{"日本", "JP", "", "", "", ""});
    EXPECT_EQ(abroad,
              (nlohmann::json{{"line", "日本"}, {"country", "日本"}, {"country_code", "JP"}}));
    const nlohmann::json hangzhou =
        placeJson(Place{"中国", "CN", "浙江省", "330000", "杭州市", "330100"});
    EXPECT_EQ(hangzhou["line"], "浙江省 杭州市");
    EXPECT_EQ(hangzhou["city_code"], "330100");
}

}  // namespace
}  // namespace cellspot::places
