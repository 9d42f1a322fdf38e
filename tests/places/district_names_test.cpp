#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "places/place_finder.h"
#include "places/place_names.h"
#include "places/place_source.h"
#include "places/region_file.h"

namespace cellspot::places {
namespace {

// The boundaries the build made from the open data, read once for the suite.
const std::vector<Region>& builtRegions() {
    static const std::vector<Region> regions = readRegionFile(PlaceSource::defaultPath());
    return regions;
}

TEST(DistrictNamesTest, FindsDistrictsByNameCityAndShortForms) {
    struct Case {
        const char* name;
        const char* found;   // nullptr: an error holding every one of `listed`
        const char* listed;  // text the error must hold
        const char* listedToo;
        const char* why;
    };
    const Case cases[] = {
        {"杭州市西湖区", "浙江省 杭州市 西湖区", "", "", "city and district, no space"},
        {"杭州 西湖", "浙江省 杭州市 西湖区", "", "", "both cut short, a space between"},
        {"浙江省 杭州市 西湖区", "浙江省 杭州市 西湖区", "", "", "in full"},
        {"南昌市 西湖区", "江西省 南昌市 西湖区", "", "", "the other 西湖区"},
        {"东城区", "北京市 东城区", "", "", "a municipality's district, one of its name"},
        {"北京 东城", "北京市 东城区", "", "", "with its municipality, cut short"},
        {"福田区", "广东省 深圳市 福田区", "", "", "a unique name"},
        {"江干区", "浙江省 杭州市 江干区", "", "", "a former division, as the data has it"},
        {"西湖区", nullptr, "浙江省 杭州市 西湖区", "江西省 南昌市 西湖区", "two cities have one"},
        {"朝阳区", nullptr, "北京市 朝阳区", "吉林省 长春市 朝阳区", "a municipality and a city"},
        {"杭州市", "浙江省 杭州市", "", "", "a city is still a city"},
        {"杭州", nullptr, "浙江省 杭州市", "", "a city cut short: suggested, not taken"},
        {"杭州 不存在", nullptr, "nor any district", "", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto found = findNamedArea(builtRegions(), c.name);
        if (c.found != nullptr) {
            ASSERT_TRUE(std::holds_alternative<NamedArea>(found)) << std::get<std::string>(found);
            EXPECT_EQ(std::get<NamedArea>(found).name, c.found);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(found)) << std::get<NamedArea>(found).name;
        const std::string& error = std::get<std::string>(found);
        EXPECT_NE(error.find(c.listed), std::string::npos) << error;
        EXPECT_NE(error.find(c.listedToo), std::string::npos) << error;
    }
}

TEST(DistrictNamesTest, ADistrictsBoxHoldsItsShapeOnly) {
    const auto found = findNamedArea(builtRegions(), "杭州市西湖区");
    ASSERT_TRUE(std::holds_alternative<NamedArea>(found));
    const Box box = std::get<NamedArea>(found).box;
    // 西湖区 spans about 0.3 degrees around 120.1, 30.2; 杭州市 spans over 2.
    EXPECT_TRUE(box.contains({1'201'300'000, 302'600'000}));
    EXPECT_LT(box.high.lon - box.low.lon, 5'000'000);
    EXPECT_LT(box.high.lat - box.low.lat, 5'000'000);
}

// A finder keeps each kind of region apart; its names are those of the file's list.
TEST(DistrictNamesTest, AFinderAnswersNamesAsTheWholeListDoes) {
    static const PlaceFinder finder = PlaceFinder::fromFile(PlaceSource::defaultPath());
    const char* const names[] = {
        "浙江省",        "杭州市", "杭州 西湖",     "西湖区",         "北京市", "北京 东城",
        "浙江省 杭州市", "杭州",   "江干区",        "Japan",          "火星",   "",
        "朝阳区",        "上海市", "上海市 黄浦区", "香港特别行政区",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto fromList = findNamedArea(builtRegions(), name);
        const auto fromFinder = finder.findNamed(name);
        ASSERT_EQ(fromFinder.index(), fromList.index());
        if (const auto* area = std::get_if<NamedArea>(&fromList)) {
            const auto& same = std::get<NamedArea>(fromFinder);
            EXPECT_EQ(same.name, area->name);
            EXPECT_EQ(same.box.low.lon, area->box.low.lon);
            EXPECT_EQ(same.box.low.lat, area->box.low.lat);
            EXPECT_EQ(same.box.high.lon, area->box.high.lon);
            EXPECT_EQ(same.box.high.lat, area->box.high.lat);
        } else {
            EXPECT_EQ(std::get<std::string>(fromFinder), std::get<std::string>(fromList));
        }
    }
}

}  // namespace
}  // namespace cellspot::places
