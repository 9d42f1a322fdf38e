/*
 * Checks distances and reaches on a sphere against values worked out from one number, the metres
 * in 0.01 degree of latitude. A degree of longitude shrinks with the cosine of the latitude, which
 * cosineOf brings into the expected east-west distances. The first test measures from points
 * around a two-degree square, the second turns metres into grid steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "places/region.h"

namespace cellspot::places {
namespace {

// 0.01 degree of latitude, in metres on a sphere of the earth's mean radius.
constexpr double kHundredthOfADegree = 1111.95;

// Corners run counter-clockwise from the south-west, and the first is not repeated at the end. The
// region's box is copied from its one ring.
Region square(double south, double west, double north, double east) {
    Region region;
    region.rings = {makeRing({toGridPoint(south, west), toGridPoint(south, east),
                              toGridPoint(north, east), toGridPoint(north, west)})};
    region.box = region.rings[0].box;
    return region;
}

double cosineOf(double degrees) {
    return std::cos(degrees * 3.14159265358979323846 / 180);
}

TEST(RegionTest, MeasuresTheDistanceToTheNearestEdgeWithinReach) {
    const Region region = square(10, 10, 12, 12);
    struct Case {
        const char* what;
        double lat;
        double lon;
        std::optional<double> metres;  // nullopt: beyond the 2 km reach
    };
    // 1111.95 * 0.9816 is about 1091.5 m, the same on both sides of the edge. Three times that,
    // about 3275 m, is past the 2000 m reach.
    const double east = kHundredthOfADegree * cosineOf(11);
    const std::vector<Case> cases = {
        {"0.01 degree east of the east edge", 11, 12.01, east},
        {"0.01 degree inside the east edge", 11, 11.99, east},
        {"0.01 degree north of the north edge", 12.01, 11, kHundredthOfADegree},
        {"off the north-east corner", 12.01, 12.01,
         std::hypot(kHundredthOfADegree, kHundredthOfADegree * cosineOf(12.01))},
        {"on the edge", 10, 11, 0.0},
        {"0.03 degree east, beyond reach", 11, 12.03, std::nullopt},
        {"in the middle, beyond reach", 11, 11, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto metres =
            boundaryDistance(region, surroundingsOf(toGridPoint(c.lat, c.lon), 2000));
        // Ends the test if just one side is empty, so *c.metres below is read only when it holds a
        // value.
        ASSERT_EQ(metres.has_value(), c.metres.has_value());
        if (metres) {
            EXPECT_NEAR(*metres, *c.metres, 1.0);
        }
    }
}

TEST(RegionTest, AReachSpansMoreLongitudeTowardsThePoles) {
    struct Case {
        const char* what;
        double lat;
        std::int32_t lon;
    };
    // 1111.95 m is 100 000 steps of latitude anywhere.
    const std::vector<Case> cases = {
        {"equator", 0, 100'000},
        {"60 degrees north", 60, 200'000},
        {"the pole, capped at half a turn", 90, 1'800'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cosine of 60 degrees is 0.5, so the same metres take twice the steps of longitude.
        // At the pole it falls to zero, and the cap of 180 degrees still fits in an int32.
        const Reach reach = reachAt(toGridPoint(c.lat, 0), kHundredthOfADegree);
        EXPECT_NEAR(reach.lat, 100'000, 2);
        EXPECT_NEAR(reach.lon, c.lon, 2);
    }
}

}  // namespace
}  // namespace cellspot::places
