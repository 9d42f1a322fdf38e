#pragma once

// The three coordinate systems users in China compare: WGS-84 (GPS, the dumps),
// GCJ-02 (the obfuscated system of Chinese maps) and BD-09 (Baidu's, on top of GCJ-02).
// Outside China no offset applies and all three agree.
namespace cellspot::geo {

struct LatLon {
    double lat = 0;
    double lon = 0;
};

// Whether the point lies outside the rectangle where the GCJ-02 offset applies.
[[nodiscard]] bool outOfChina(LatLon point);

[[nodiscard]] LatLon wgs84ToGcj02(LatLon wgs);
// The inverse, found by iteration to well under a millimetre.
[[nodiscard]] LatLon gcj02ToWgs84(LatLon gcj);
[[nodiscard]] LatLon gcj02ToBd09(LatLon gcj);
[[nodiscard]] LatLon bd09ToGcj02(LatLon bd);

// One point in each of the three systems.
struct PointInEverySystem {
    LatLon wgs84;
    LatLon gcj02;
    LatLon bd09;
};
[[nodiscard]] PointInEverySystem inEverySystem(LatLon wgs84);

// Great-circle distance in metres.
[[nodiscard]] double distanceMetres(LatLon a, LatLon b);

}  // namespace cellspot::geo
