/*
 * Converts points between WGS-84, GCJ-02 and BD-09 and measures the distance between two points.
 * GCJ-02 adds an offset computed from the WGS-84 point itself, so the way back is searched by
 * running the forward conversion repeatedly. BD-09 is reached through GCJ-02, by a slight change
 * of radius and angle plus a fixed shift. Each conversion tests its own input with outOfChina
 * first and returns points outside the rectangle unchanged. The functions keep no state and take
 * coordinates in degrees.
 */
#include "coordinates.h"

#include <cmath>
#include <numbers>

namespace cellspot::geo {
namespace {

// The Krasovsky 1940 ellipsoid and the constants of the public GCJ-02 and BD-09 formulas.
constexpr double kSemiMajorAxis = 6378245.0;
constexpr double kEccentricitySquared = 0.00669342162296594323;
constexpr double kPi = std::numbers::pi;
// About 52.36; multiplied by a coordinate in degrees it gives the phase of the small BD-09 ripple.
constexpr double kBaiduPi = kPi * 3000.0 / 180.0;
// Metres, for the sphere that distanceMetres assumes; the GCJ-02 offset uses the ellipsoid above
// instead.
constexpr double kEarthRadius = 6371008.8;

// x is degrees east of 105 and y degrees north of 35, so both can be negative; fabs keeps the
// square root defined. The result is a shift in metres, -100 at x = y = 0, which gcjOffset turns
// into degrees.
double transformLat(double x, double y) {
    double result =
        -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
    result += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    result += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
    result += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
    return result;
}

// Takes x and y in the same order as transformLat, longitude first; at x = y = 0 the result is
// 300.
double transformLon(double x, double y) {
    double result = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
    result += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    result += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
    result += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
    return result;
}

// Divides the metre shifts by the ellipsoid's radii of curvature at this latitude: along the
// meridian for dLat, along the parallel for dLon. The caller has already ruled out points outside
// the rectangle, so the latitude stays below 56 degrees and the cosine in dLon well above zero.
LatLon gcjOffset(LatLon wgs) {
    const double x = wgs.lon - 105.0;
    const double y = wgs.lat - 35.0;
    const double radLat = wgs.lat / 180.0 * kPi;
    double magic = std::sin(radLat);
    magic = 1 - kEccentricitySquared * magic * magic;
    const double sqrtMagic = std::sqrt(magic);
    const double dLat = (transformLat(x, y) * 180.0) /
                        ((kSemiMajorAxis * (1 - kEccentricitySquared)) / (magic * sqrtMagic) * kPi);
    const double dLon =
        (transformLon(x, y) * 180.0) / (kSemiMajorAxis / sqrtMagic * std::cos(radLat) * kPi);
    return {dLat, dLon};
}

}  // namespace

// Points exactly on an edge count as inside.
bool outOfChina(LatLon point) {
    return point.lon < 72.004 || point.lon > 137.8347 || point.lat < 0.8293 || point.lat > 55.8271;
}

LatLon wgs84ToGcj02(LatLon wgs) {
    if (outOfChina(wgs)) {
        return wgs;
    }
    const LatLon offset = gcjOffset(wgs);
    return {wgs.lat + offset.lat, wgs.lon + offset.lon};
}

LatLon gcj02ToWgs84(LatLon gcj) {
    if (outOfChina(gcj)) {
        return gcj;
    }
    LatLon wgs = gcj;
    // Each pass converts the current guess forward and takes off the miss: a guess landing 0.002
    // degrees too far north moves 0.002 south. Both coordinates are corrected from the same
    // forward result. The count is fixed, with no test for having converged.
    for (int i = 0; i < 10; ++i) {
        const LatLon guess = wgs84ToGcj02(wgs);
        wgs.lat -= guess.lat - gcj.lat;
        wgs.lon -= guess.lon - gcj.lon;
    }
    return wgs;
}

PointInEverySystem inEverySystem(LatLon wgs84) {
    const LatLon gcj02 = wgs84ToGcj02(wgs84);
    return {wgs84, gcj02, gcj02ToBd09(gcj02)};
}

LatLon gcj02ToBd09(LatLon gcj) {
    if (outOfChina(gcj)) {
        return gcj;
    }
    const double x = gcj.lon;
    const double y = gcj.lat;
    // Polar form around latitude 0, longitude 0, with longitude as x; the ripple is added to the
    // radius here and to the angle next.
    const double z = std::sqrt(x * x + y * y) + 0.00002 * std::sin(y * kBaiduPi);
    const double theta = std::atan2(y, x) + 0.000003 * std::cos(x * kBaiduPi);
    return {z * std::sin(theta) + 0.006, z * std::cos(theta) + 0.0065};
}

LatLon bd09ToGcj02(LatLon bd) {
    if (outOfChina(bd)) {
        return bd;
    }
    // Undoes gcj02ToBd09 in reverse order, so the shift added last comes off first. The ripple is
    // computed from the shifted BD-09 point, not the unknown GCJ-02 one, so a round trip comes
    // back close but not exact.
    const double x = bd.lon - 0.0065;
    const double y = bd.lat - 0.006;
    const double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * kBaiduPi);
    const double theta = std::atan2(y, x) - 0.000003 * std::cos(x * kBaiduPi);
    return {z * std::sin(theta), z * std::cos(theta)};
}

// The haversine formula: one degree of longitude on the equator gives about 111,195 m. Longitudes
// 179.5 and -179.5 also come out one degree apart, because the squared sine is the same for 359
// degrees as for 1.
double distanceMetres(LatLon a, LatLon b) {
    const double toRad = kPi / 180.0;
    const double dLat = (b.lat - a.lat) * toRad;
    const double dLon = (b.lon - a.lon) * toRad;
    const double h =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(a.lat * toRad) * std::cos(b.lat * toRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift h just above 1 for opposite points, where asin would return NaN.
    return 2 * kEarthRadius * std::asin(std::sqrt(std::min(1.0, h)));
}

}  // namespace cellspot::geo
