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
        {"Tiananmen, Beijing", 39.9087, 116.3975, "北京市 东城区（近西城区界）", "110000",
         "110000"},
        {"People's Square, Shanghai", 31.2304, 121.4737, "上海市 黄浦区", "310000", "310000"},
        {"West Lake, Hangzhou", 30.2590, 120.1300, "浙江省 杭州市 西湖区", "330000", "330100"},
        {"Guangzhou", 23.1291, 113.2644, "广东省 广州市 越秀区", "440000", "440100"},
        {"Chengdu", 30.5728, 104.0668, "四川省 成都市 武侯区", "510000", "510100"},
        {"Lhasa", 29.6500, 91.1000, "西藏自治区 拉萨市 城关区（近堆龙德庆区界）", "540000",
         "540100"},
        {"Urumqi", 43.8256, 87.6168, "新疆维吾尔自治区 乌鲁木齐市 水磨沟区", "650000", "650100"},
        {"Chongqing", 29.5630, 106.5516, "重庆市 渝中区（近江北区界）", "500000", "500000"},
        {"Tianjin, Heping", 39.1252, 117.1907, "天津市 和平区（近河北区界）", "120000", "120000"},
        {"Sanya, Hainan", 18.2528, 109.5119, "海南省 三亚市 吉阳区（近天涯区界）", "460000",
         "460200"},
        {"Mid-Levels, Hong Kong Island", 22.2741, 114.1440, "香港特别行政区 中西区（近南区界）",
         "810000", ""},
        {"Macau peninsula", 22.1987, 113.5439, "澳门特别行政区", "820000", ""},
        {"Taipei", 25.0330, 121.5654, "台湾省 台北市", "710000", ""},
        {"Ruili, on the Myanmar border", 24.0128, 97.8516, "云南省 德宏傣族景颇族自治州 瑞丽市",
         "530000", "533100"},
        {"Manzhouli, by Russia and Mongolia", 49.5978, 117.3790, "内蒙古自治区 呼伦贝尔市 满洲里市",
         "150000", "150700"},
        {"Dandong, on the Yalu", 40.1290, 124.3944, "辽宁省 丹东市 振兴区（近元宝区界）", "210000",
         "210600"},
        {"Pyongyang", 39.0392, 125.7625, "朝鲜", "", ""},
        {"Tokyo", 35.6762, 139.6503, "日本", "", ""},
        {"Paris", 48.8566, 2.3522, "法国", "", ""},
        {"New York", 40.7128, -74.0060, "美国", "", ""},
        // Reclaimed land and piers that the coastlines leave in the sea, up to 2 km out; the
        // district is the nearest within 5 km of such a point.
        {"Bao'an shore, Shenzhen, 0.9 km out", 22.63, 113.79, "广东省 深圳市 宝安区", "440000",
         "440300"},
        {"Shenzhen Bay, by the park", 22.485, 113.935, "广东省 深圳市 南山区", "440000", "440300"},
        {"Pudong's reclaimed shore, 0.5 km out", 31.15, 121.84, "上海市 浦东新区", "310000",
         "310000"},
        {"Chek Lap Kok airport, Hong Kong", 22.308, 113.918, "香港特别行政区 离岛区", "810000", ""},
        // Macau has had no county-level division since 2001: its old municipalities' shapes
        // name none.
        {"Macau airport, Taipa", 22.149, 113.592, "澳门特别行政区", "820000", ""},
        {"Xiamen's west harbour", 24.48, 118.08, "福建省 厦门市 思明区（近湖里区界）", "350000",
         "350200"},
        // Water farther out is no place.
        {"Pearl River estuary, 4 km out", 22.55, 113.80, "", "", ""},
        {"Yangtze mouth, 8 km off Pudong", 31.2, 121.9, "", "", ""},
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

struct DistrictPoint {
    const char* what;
    double lat;
    double lon;
    const char* line;
    const char* districtCode;
    const char* nearCode;  // the district across a border within 1 km, or ""
    bool former;
};

// Districts, from the county shapes of 2020 named by the current division list.
TEST(PlaceFinderTest, NamesDistricts) {
    const std::vector<DistrictPoint> points = {
        {"West Lake", 30.26, 120.13, "浙江省 杭州市 西湖区", "330106", "", false},
        {"Tiananmen, by the border with Xicheng", 39.9087, 116.3975, "北京市 东城区（近西城区界）",
         "110101", "110102", false},
        {"Futian, Shenzhen", 22.5431, 114.0579, "广东省 深圳市 福田区", "440304", "", false},
        {"300 m inside Xihu from Gongshu", 30.30219, 120.09636,
         "浙江省 杭州市 西湖区（近拱墅区界）", "330106", "330105", false},
        {"300 m inside Gongshu from Xihu", 30.30248, 120.10235,
         "浙江省 杭州市 拱墅区（近西湖区界）", "330105", "330106", false},
        {"Bao'an shore, off the clipped coastline", 22.63, 113.79, "广东省 深圳市 宝安区", "440306",
         "", false},
        // Divided between 上城区 and 钱塘区 in 2021: named as the data has it, marked.
        {"Jianggan, re-divided", 30.28, 120.21, "浙江省 杭州市 江干区（2021 年前区划）", "330104",
         "", true},
        // 沙县 (350427) became 沙县区 (350405): the successor names it.
        {"Sha county, now a district", 26.40, 117.79, "福建省 三明市 沙县区", "350405", "", false},
    };
    for (const DistrictPoint& point : points) {
        SCOPED_TRACE(point.what);
        const auto place = builtFinder().find(point.lat, point.lon);
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(placeLine(*place), point.line);
        EXPECT_EQ(place->districtCode, point.districtCode);
        EXPECT_EQ(place->districtNearCode, point.nearCode);
        EXPECT_EQ(place->districtFormer, point.former);
        EXPECT_EQ(place->districtYear, 2020);
        // Province and city come from the district's own code.
        EXPECT_EQ(place->provinceCode.substr(0, 2), place->districtCode.substr(0, 2));
        EXPECT_TRUE(place->cityCode.ends_with("0000") ||
                    place->cityCode.substr(0, 4) == place->districtCode.substr(0, 4));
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

TEST(PlaceFinderTest, ReadsHolesAndPrefecturesFromTheRingsAndReachesTwoKilometresOut) {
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
        {"in the hole, 1.1 km from its shore", 11.0, 10.81, "测试省 西市"},
        {"just east of the prefecture, in no other", 11.5, 11.01, "测试省 西市"},
        {"1 km off the east coast", 11.5, 12.009, "测试省"},
        {"1 km off the north-west corner", 12.006, 9.994, "测试省 西市"},
        {"3 km off the east coast", 11.5, 12.03, ""},
        {"outside", 13.0, 11.0, ""},
        {"across the 1-degree squares", 10.01, 11.99, "测试省"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto place = finder.find(c.lat, c.lon);
        EXPECT_EQ(place ? placeLine(*place) : "", c.line);
    }
}

TEST(PlaceJsonTest, NamesTheDistrictItsYearAndTheOneAcrossTheBorder) {
    Place place{"中国", "CN", "浙江省", "330000", "杭州市", "330100", "西湖区", "330106", 2020};
    const nlohmann::json inside = placeJson(place);
    EXPECT_EQ(inside["line"], "浙江省 杭州市 西湖区");
    EXPECT_EQ(inside["district"], "西湖区");
    EXPECT_EQ(inside["district_code"], "330106");
    EXPECT_EQ(inside["district_year"], 2020);
    EXPECT_EQ(inside["district_former"], false);
    EXPECT_FALSE(inside.contains("district_near"));
    place.districtNear = "拱墅区";
    place.districtNearCode = "330105";
    const nlohmann::json near = placeJson(place);
    EXPECT_EQ(near["line"], "浙江省 杭州市 西湖区（近拱墅区界）");
    EXPECT_EQ(near["district_near"], (nlohmann::json{{"name", "拱墅区"}, {"code", "330105"}}));
}

TEST(PlaceLineTest, SaysWhereTheDistrictStands) {
    struct Case {
        const char* what;
        Place place;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"no district", {"中国", "CN", "浙江省", "330000", "杭州市", "330100"}, "浙江省 杭州市"},
        {"a municipality's district",
         {"中国", "CN", "北京市", "110000", "北京市", "110000", "东城区", "110101", 2020},
         "北京市 东城区"},
        {"a former division",
         {"中国", "CN", "浙江省", "330000", "杭州市", "330100", "江干区", "330104", 2020, true},
         "浙江省 杭州市 江干区（2021 年前区划）"},
        {"a county-level city its province governs, named once",
         {"中国", "CN", "湖北省", "420000", "仙桃市", "429004", "仙桃市", "429004", 2020, false,
          "天门市", "429006"},
         "湖北省 仙桃市（近天门市界）"},
        {"abroad", {"日本", "JP"}, "日本"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(placeLine(c.place), c.line);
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
