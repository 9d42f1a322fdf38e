/*
 * Runs findNamedArea over a small table of regions and checks the full name and the box it
 * returns, or the text of its error. The table mixes plain provinces and cities with harder
 * entries: a city in two parts, a municipality named like its province, and one district name in
 * two provinces. The result is a variant, with a NamedArea for a match and a string for an error.
 */
#include "places/place_names.h"

#include <gtest/gtest.h>

namespace cellspot::places {
namespace {

// The code is built from the province's name, so regions made for the same province carry the same
// code. That shared code is what ties a city to its province when the city has no province name.
Region region(RegionKind kind, const std::string& province, const std::string& city, Box box,
              const std::string& country = "中国") {
    Region made;
    made.kind = kind;
    made.place.country = country;
    made.place.province = province;
    made.place.provinceCode = province.empty() ? "" : "code of " + province;
    made.place.city = city;
    made.box = box;
    return made;
}

// Turns whole degrees into integer steps of a ten-millionth of a degree: 118 becomes
// 1,180,000,000. Even 180 degrees gives 1,800,000,000, which fits a 32-bit int. Each corner is
// longitude first, then latitude.
Box box(int west, int south, int east, int north) {
    return {{west * 10'000'000, south * 10'000'000}, {east * 10'000'000, north * 10'000'000}};
}

TEST(FindNamedArea, FindsProvincesCitiesAndCountriesByName) {
    const std::vector<Region> regions = {
        region(RegionKind::Area, "浙江省", "", box(118, 27, 123, 31)),
        region(RegionKind::Prefecture, "浙江省", "杭州市", box(118, 29, 121, 31)),
        // A city that names its province by code alone, as the boundary file does.
        [] {
            // The province is passed first so that its code gets filled in, and only then is the
            // name cleared. The expected full name has to come from another region with that code.
            Region city = region(RegionKind::Prefecture, "浙江省", "温州市", box(119, 27, 121, 28));
            city.place.province.clear();
            return city;
        }(),
        region(RegionKind::Prefecture, "浙江省", "宁波市", box(120, 28, 122, 30)),
        // An island of the same city, in a second region.
        region(RegionKind::Prefecture, "浙江省", "宁波市", box(122, 29, 123, 30)),
        region(RegionKind::Area, "北京市", "", box(115, 39, 117, 41)),
        region(RegionKind::Prefecture, "北京市", "北京市", box(115, 39, 117, 41)),
        region(RegionKind::Prefecture, "吉林省", "朝阳区", box(125, 43, 126, 44)),
        region(RegionKind::Prefecture, "辽宁省", "朝阳区", box(119, 41, 121, 42)),
        region(RegionKind::Area, "", "", box(129, 31, 146, 46), "日本"),
    };
    struct Case {
        const char* name;
        const char* found;  // nullptr: an error holding `listed`
        Box box;
        const char* listed;
        const char* why;
    };
    // The box of a city in two parts is the union of both: 120 to 122 and 122 to 123 degrees east
    // give 120 to 123. The municipality matches as province and as city, but must give one answer
    // with its name written once.
    const Case cases[] = {
        {"浙江省", "浙江省", box(118, 27, 123, 31), "", "a province"},
        {"杭州市", "浙江省 杭州市", box(118, 29, 121, 31), "", "a city"},
        {"浙江省 杭州市", "浙江省 杭州市", box(118, 29, 121, 31), "", "a city in full"},
        {"温州市", "浙江省 温州市", box(119, 27, 121, 28), "", "a city with its province's code"},
        {"宁波市", "浙江省 宁波市", box(120, 28, 123, 30), "", "a city of two parts"},
        {"北京市", "北京市", box(115, 39, 117, 41), "", "a municipality"},
        {"日本", "日本", box(129, 31, 146, 46), "", "a country"},
        {"朝阳区", nullptr, {}, "吉林省 朝阳区, 辽宁省 朝阳区", "a name two places share"},
        {"辽宁省 朝阳区", "辽宁省 朝阳区", box(119, 41, 121, 42), "", "one of them in full"},
        {"杭州", nullptr, {}, "浙江省 杭州市", "a name cut short: suggested"},
        {"上海市", nullptr, {}, "no province, city or country", "unknown"},
        {"", nullptr, {}, "", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto found = findNamedArea(regions, c.name);
        if (c.found != nullptr) {
            // Stops here on an error, since std::get below would throw; the error text is printed
            // to show why the name was not found.
            ASSERT_TRUE(std::holds_alternative<NamedArea>(found)) << std::get<std::string>(found);
            EXPECT_EQ(std::get<NamedArea>(found).name, c.found);
            EXPECT_EQ(std::get<NamedArea>(found).box.low.lon, c.box.low.lon);
            EXPECT_EQ(std::get<NamedArea>(found).box.high.lon, c.box.high.lon);
            EXPECT_EQ(std::get<NamedArea>(found).box.high.lat, c.box.high.lat);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(found));
            EXPECT_NE(std::get<std::string>(found).find(c.listed), std::string::npos)
                << std::get<std::string>(found);
        }
    }
}

}  // namespace
}  // namespace cellspot::places
