/*
 * Checks the conversions between WGS-84, GCJ-02 and BD-09 by sending points there and back and
 * measuring the gap in metres. The same distance function judges the results, so it gets a check
 * of its own against one degree of latitude.
 */
#include "geo/coordinates.h"

#include <gtest/gtest.h>

namespace cellspot::geo {
namespace {

TEST(GeoTest, RoundTripsInsideChina) {
    for (const LatLon wgs : {LatLon{39.90923, 116.397428}, LatLon{30.274, 120.155},
                             LatLon{22.543, 114.058}, LatLon{43.82, 87.61}}) {
        SCOPED_TRACE(wgs.lon);
        const LatLon gcj = wgs84ToGcj02(wgs);
        const double offset = distanceMetres(wgs, gcj);
        EXPECT_GT(offset, 50.0) << "GCJ-02 moves points in China by some hundred metres";
        EXPECT_LT(offset, 1000.0);
        const LatLon back = gcj02ToWgs84(gcj);
        // Much tighter than the BD-09 step below: 1 cm here, half a metre there.
        EXPECT_LT(distanceMetres(back, wgs), 0.01);
        const LatLon bd = gcj02ToBd09(gcj);
        EXPECT_GT(distanceMetres(bd, gcj), 300.0);
        EXPECT_LT(distanceMetres(bd09ToGcj02(bd), gcj), 0.5);
    }
}

TEST(GeoTest, KnownPointInBeijing) {
    // Tian'anmen in GCJ-02 as Chinese maps show it, from WGS-84 39.90923, 116.397428.
    const LatLon gcj = wgs84ToGcj02({39.90923, 116.397428});
    EXPECT_NEAR(gcj.lat, 39.910631, 0.00005);
    EXPECT_NEAR(gcj.lon, 116.403671, 0.00005);
}

TEST(GeoTest, NoOffsetOutsideChina) {
    for (const LatLon point : {LatLon{52.52, 13.405}, LatLon{40.7128, -74.006},
                               LatLon{-33.87, 151.21}, LatLon{56.0, 120.0}, LatLon{30.0, 71.9}}) {
        SCOPED_TRACE(point.lon);
        EXPECT_TRUE(outOfChina(point));
        const LatLon gcj = wgs84ToGcj02(point);
        EXPECT_EQ(gcj.lat, point.lat);
        EXPECT_EQ(gcj.lon, point.lon);
        EXPECT_EQ(gcj02ToBd09(point).lon, point.lon);
        EXPECT_EQ(gcj02ToWgs84(point).lat, point.lat);
    }
}

TEST(GeoTest, BoundaryOfTheOffsetRectangle) {
    // Pairs straddle two of the edges: the western one falls between 72.003 and 72.005, the
    // northern one between 55.827 and 55.828.
    EXPECT_TRUE(outOfChina({30.0, 72.003}));
    EXPECT_FALSE(outOfChina({30.0, 72.005}));
    EXPECT_FALSE(outOfChina({55.827, 120.0}));
    EXPECT_TRUE(outOfChina({55.828, 120.0}));
    EXPECT_TRUE(outOfChina({30.0, 137.835}));
    EXPECT_TRUE(outOfChina({0.829, 110.0}));
}

TEST(GeoTest, DistanceOfOneDegreeOfLatitude) {
    // pi/180 of a 6,371 km radius is 111,195 m, so this expects a sphere; the ellipsoid's 110,574
    // m at the equator would miss by some 600 m.
    EXPECT_NEAR(distanceMetres({0, 0}, {1, 0}), 111195.0, 10.0);
}

}  // namespace
}  // namespace cellspot::geo
