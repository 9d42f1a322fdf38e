// Whether place lookups name the right county-level district, checked against the source
// shapes in the project's open data (read here independently of places.bin): points drawn at
// random inside the shapes, at least 1.5 km from every border, should each name their own
// district. Prints the share that do and every miss.
//
// Usage: cellspot_district_check [COUNT]          (3000 points by default)
//        cellspot_district_check --memory with|without
//          loads the place finder with or without the districts and prints the peak memory.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "places/place_finder.h"
#include "places/place_source.h"
#include "places/region_file.h"

namespace {

using cellspot::places::PlaceFinder;
using cellspot::places::Region;
using cellspot::places::RegionKind;

// The closing message of checkDistricts spells this distance out as 1.5 km, so the two have to
// change together.
constexpr double kMarginMetres = 1500;
// Metres in one degree along a great circle of a sphere of radius 6,371,008.8 m, about 111,195. It
// holds for latitude as it stands; longitude needs the cosine of the latitude as well.
constexpr double kMetresPerDegree = 6'371'008.8 * 3.14159265358979323846 / 180.0;

struct Shape {
    std::string code;  // the code the finder gives: the data's, or its successor's
    // Rings of all the shape's polygons in one flat list, outer borders and holes alike, each
    // point as {lon, lat}. inside() needs no mark to tell them apart.
    std::vector<std::vector<std::array<double, 2>>> rings;
    // The box starts inside out, so the first point read sets all four sides.
    double west = 180, south = 90, east = -180, north = -90;
};

std::string gunzip(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw std::runtime_error("cannot read " + path);
    }
    std::string text;
    std::vector<char> buffer(1 << 20);
    int read = 0;
    // gzread gives the number of bytes unpacked into the buffer, at most 1 MiB a turn, and only
    // that many are appended, since the rest of the buffer still holds the turn before.
    while ((read = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(read));
    }
    gzclose(file);
    return text;
}

// The source shapes, each with the code that places.bin gives it (its districts are written
// in the source's order).
std::vector<Shape> readShapes(const std::vector<Region>& districts) {
    const nlohmann::json source = nlohmann::json::parse(gunzip(CELLSPOT_DISTRICT_SOURCE));
    const auto& features = source["features"];
    // Shapes and districts are paired by index below, so unequal counts would leave shapes without
    // a code or districts without a shape.
    if (features.size() != districts.size()) {
        throw std::runtime_error("places.bin and the source disagree on the number of districts");
    }
    std::vector<Shape> shapes;
    for (std::size_t i = 0; i < features.size(); ++i) {
        Shape shape;
        shape.code = districts[i].place.districtCode;
        // The nesting is that of a GeoJSON MultiPolygon: polygons, then rings, then points with
        // longitude first.
        for (const auto& polygon : features[i]["geometry"]["coordinates"]) {
            for (const auto& ring : polygon) {
                auto& kept = shape.rings.emplace_back();
                for (const auto& point : ring) {
                    const double lon = point[0];
                    const double lat = point[1];
                    kept.push_back({lon, lat});
                    shape.west = std::min(shape.west, lon);
                    shape.east = std::max(shape.east, lon);
                    shape.south = std::min(shape.south, lat);
                    shape.north = std::max(shape.north, lat);
                }
            }
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// Even-odd rule: counts the edges crossed by a ray running east from the point. A point in a hole
// crosses the hole's ring and the outer one, flips twice and ends up outside.
bool inside(const Shape& shape, double lon, double lat) {
    bool in = false;
    for (const auto& ring : shape.rings) {
        // j trails i by one and starts at the last point, so the edge that closes the ring is
        // tested too. An empty ring never enters the loop, whatever j wrapped to.
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const auto [ax, ay] = ring[j];
            const auto [bx, by] = ring[i];
            // An end exactly at lat counts as below, so a ray through a shared corner isn't
            // counted twice, and level edges are passed over before the division by (by - ay). For
            // an edge from (0,0) to (2,2) and a point at lon 0.5, lat 1, the crossing is at lon 1,
            // so it flips.
            if ((ay > lat) != (by > lat) && lon < ax + (lat - ay) / (by - ay) * (bx - ax)) {
                in = !in;
            }
        }
    }
    return in;
}

// The distance in metres from the point to the shape's nearest edge, on a local plane.
double borderDistance(const Shape& shape, double lon, double lat) {
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as
    // long as one of latitude.
    const double kx = kMetresPerDegree * std::cos(lat * 3.14159265358979323846 / 180);
    double best = INFINITY;
    for (const auto& ring : shape.rings) {
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            // Corners are taken relative to the point, which puts it at the origin; the distance
            // is then just the length of the nearest vector.
            const double ax = (ring[j][0] - lon) * kx;
            const double ay = (ring[j][1] - lat) * kMetresPerDegree;
            const double dx = (ring[i][0] - lon) * kx - ax;
            const double dy = (ring[i][1] - lat) * kMetresPerDegree - ay;
            const double length = dx * dx + dy * dy;
            // Clamping t keeps the nearest spot on the edge and not on its extension. From
            // (-300,400) with d = (600,0), t is 0.5 and the spot (0,400), 400 m away. A repeated
            // point has length 0 and is measured as a corner.
            const double t = length > 0 ? std::clamp(-(ax * dx + ay * dy) / length, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
        }
    }
    return best;
}

// Whether no shape's border comes within the margin of the point.
bool clearOfBorders(const std::vector<Shape>& shapes, double lon, double lat) {
    // In degrees, about 0.027. The doubling allows for the shorter degrees of longitude, and is
    // enough up to 60 degrees of latitude; beyond that the box test could pass over a border
    // within the margin.
    const double reach = kMarginMetres / kMetresPerDegree * 2;
    return std::all_of(shapes.begin(), shapes.end(), [&](const Shape& shape) {
        const bool far = lon < shape.west - reach || lon > shape.east + reach ||
                         lat < shape.south - reach || lat > shape.north + reach;
        // The box spares most shapes the walk along every edge. A shape that contains the point is
        // never skipped, as its box contains the point too.
        return far || borderDistance(shape, lon, lat) >= kMarginMetres;
    });
}

std::vector<Region> districtsOf(std::vector<Region> regions) {
    // erase_if keeps the order of what remains, which readShapes relies on to pair by index.
    std::erase_if(regions, [](const Region& r) { return r.kind != RegionKind::District; });
    return regions;
}

int checkDistricts(int count) {
    const auto regions =
        cellspot::places::readRegionFile(cellspot::places::PlaceSource::defaultPath());
    const std::vector<Shape> shapes = readShapes(districtsOf(regions));
    const PlaceFinder finder(regions);
    // A fixed seed, so that runs of the same build draw the same points and their misses can be
    // compared.
    std::mt19937 random(2020);
    std::uniform_int_distribution<std::size_t> pick(0, shapes.size() - 1);
    std::uniform_real_distribution<double> unit(0, 1);
    int named = 0;
    int tried = 0;
    // Only accepted points advance the loop, so count is the number of points checked and tried
    // the number drawn.
    for (int drawn = 0; drawn < count;) {
        const Shape& shape = shapes[pick(random)];
        const double lon = shape.west + (shape.east - shape.west) * unit(random);
        const double lat = shape.south + (shape.north - shape.south) * unit(random);
        ++tried;
        // The test against one shape comes first, as clearOfBorders has to go through all of them.
        if (!inside(shape, lon, lat) || !clearOfBorders(shapes, lon, lat)) {
            continue;
        }
        ++drawn;
        // The finder takes latitude first, unlike the helpers here, which take longitude first.
        const auto place = finder.find(lat, lon);
        // The right code isn't enough: a point this far from borders that is still reported as
        // near another district counts as a miss.
        if (place && place->districtCode == shape.code && place->districtNear.empty()) {
            ++named;
        } else {
            std::cout << "miss at " << lon << "," << lat << ": " << shape.code << " named "
                      << (place ? placeLine(*place) + " " + place->districtCode : "nothing")
                      << '\n';
        }
    }
    std::cout << named << " of " << count << " points (" << 100.0 * named / count
              << " %) at least 1.5 km from every border named their own district, with no "
                 "border said to be near; "
              << tried << " drawn to find them\n";
    // A single miss makes the exit code 1; main keeps 2 for errors.
    return named == count ? 0 : 1;
}

// Linux reports the peak resident size as "VmHWM:" followed by blanks, a number and kB; stol skips
// the blanks and stops at the unit. Without that line the result is -1.
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// The peak of a process never falls, so each mode needs a run of its own. Any word other than
// "without" keeps the districts.
int measureMemory(const std::string& which) {
    auto regions = cellspot::places::readRegionFile(cellspot::places::PlaceSource::defaultPath());
    if (which == "without") {
        std::erase_if(regions, [](const Region& r) { return r.kind == RegionKind::District; });
    }
    const PlaceFinder finder(std::move(regions));
    std::cout << "peak memory with the finder loaded " << which << " districts: " << peakKilobytes()
              << " kB\n";
    // The lookup comes after the figure is printed, so it adds nothing to it; the exit code tells
    // whether the loaded finder answers.
    return finder.find(30.26, 120.13) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--memory") {
            return measureMemory(argv[2]);
        }
        // A count that isn't a number makes stoi throw, which ends in the handler below with exit
        // code 2.
        return checkDistricts(argc > 1 ? std::stoi(argv[1]) : 3000);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 2;
    }
}
