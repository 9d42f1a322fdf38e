/*
 * Finds the named road and the settlement label nearest a point by measuring in Web Mercator world
 * units, where the world is 1 wide, and scaling to metres. find skips maps that do not cover the
 * point, picks a zoom for each of the others and scans the tiles around the point through
 * tileNames, which asks the cache before the package. One best road and one best locality are
 * carried across the maps. The tile cache is shared between lookups, while the map list is asked
 * for afresh on each find.
 */
#include "street_finder.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <stdexcept>

namespace cellspot::streets {
namespace {

// The equator's length on the WGS-84 ellipsoid, as Web Mercator takes it.
constexpr double kEquatorMetres = 2 * std::numbers::pi * 6378137.0;
// Web Mercator's edge of the world.
constexpr double kMostLatitude = 85.05112878;
// How far below a map's highest zoom a point's tile is looked for, where a package keeps
// the highest zoom for some places only.
constexpr int kZoomsDown = 5;

// x runs from 0 at 180° west to 1 at 180° east, and y from 0 in the north to 1 in the south:
// longitude 105 gives 285 / 360, about 0.79, and the equator gives y = 0.5. The clamp keeps the
// tangent and the logarithm finite at the poles.
WorldPoint worldOf(double lat, double lon) {
    const double phi = std::clamp(lat, -kMostLatitude, kMostLatitude) * std::numbers::pi / 180;
    return {(lon + 180) / 360,
            (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2};
}

// Metres on the ground per world unit at the latitude (Web Mercator is true to shape).
double metresPerUnit(double lat) {
    // At latitude 60 a world unit is half as many metres as at the equator. The clamp also keeps
    // the result above zero, which matters because find divides by it.
    return kEquatorMetres *
           std::cos(std::clamp(lat, -kMostLatitude, kMostLatitude) * std::numbers::pi / 180);
}

double distanceSquared(WorldPoint a, WorldPoint b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The squared distance from p to the segment a-b.
double segmentDistanceSquared(WorldPoint p, WorldPoint a, WorldPoint b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    // Two equal points make a segment of no length, which would divide by zero below.
    if (length == 0) {
        return distanceSquared(p, a);
    }
    // t is how far along the segment the foot of the perpendicular lies; clamping it makes a point
    // beyond either end measure to that end.
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0);
    return distanceSquared(p, {a.x + t * dx, a.y + t * dy});
}

// Works in squares so that the caller takes a single root per line. A part of one point has no
// segment and is measured as a point; a line without points stays at infinity and fails the
// caller's reach test.
double lineDistanceSquared(WorldPoint p, const NamedLine& line) {
    double best = INFINITY;
    for (const auto& part : line.parts) {
        if (part.size() == 1) {
            best = std::min(best, distanceSquared(p, part.front()));
        }
        for (std::size_t i = 1; i < part.size(); ++i) {
            best = std::min(best, segmentDistanceSquared(p, part[i - 1], part[i]));
        }
    }
    return best;
}

// The tiles of the zoom that a square of halfWidth world units around p touches.
std::vector<TileKey> tilesAround(WorldPoint p, double halfWidth, int zoom) {
    // Zoom 14 has 16384 tiles to a side, so x = 0.79 falls in column 12943. Indices are clamped to
    // the grid, so a square that crosses the edge of the world is cut off there, not wrapped
    // round. A halfWidth of 0 gives just the tile holding p, which zoomAround relies on.
    const double tiles = std::ldexp(1.0, zoom);
    const auto index = [tiles](double world) {
        return static_cast<long long>(std::clamp(std::floor(world * tiles), 0.0, tiles - 1));
    };
    std::vector<TileKey> keys;
    for (long long x = index(p.x - halfWidth); x <= index(p.x + halfWidth); ++x) {
        for (long long y = index(p.y - halfWidth); y <= index(p.y + halfWidth); ++y) {
            keys.push_back({zoom, x, y});
        }
    }
    return keys;
}

// A package that states no bounds is taken to reach everywhere. Bounds are read as west, south,
// east, north, with the edges included.
bool covers(const VectorMap& map, double lat, double lon) {
    if (map.package == nullptr) {
        return false;
    }
    const basemap::PackageDescription& description = map.package->description();
    if (description.format != "mvt") {
        return false;
    }
    const auto& bounds = description.bounds;
    return !bounds || ((*bounds)[0] <= lon && lon <= (*bounds)[2] && (*bounds)[1] <= lat &&
                       lat <= (*bounds)[3]);
}

// Keeps `found` when it is nearer than `best` (or there is no best yet).
void keepNearer(std::optional<NearbyName>& best, NearbyName found) {
    // The comparison is strict, so of two names equally near the one found first stays, and the
    // order of the maps decides.
    if (!best || found.distanceMetres < best->distanceMetres) {
        best = std::move(found);
    }
}

}  // namespace

StreetFinder::StreetFinder(MapList maps, std::size_t cachedTiles)
    : maps_(std::move(maps)), cache_(cachedTiles) {}

TileCache::Names StreetFinder::tileNames(const VectorMap& map, const TileKey& key) const {
    const CachedTileKey cacheKey{map.package.get(), key};
    if (auto kept = cache_.find(cacheKey)) {
        return *kept;
    }
    TileCache::Names names;
    try {
        if (const auto tile = map.package->tile({key.zoom, key.x, key.y})) {
            if (auto read = readTileNames(tile->bytes, key)) {
                names = std::make_shared<const TileNames>(std::move(*read));
            }
        }
    } catch (const std::runtime_error&) {
        // A damaged package names nothing here; the lookup goes on without it.
    }
    // Null is kept too, so a tile that is absent or failed to decode is not tried again while its
    // entry lasts. The package pointer goes along because the key holds only an address, which
    // cannot tell when the package has closed.
    cache_.keep(cacheKey, map.package, names);
    return names;
}

// Tries at most six zooms from the top down: from 15 that is 15 to 10, stopping sooner at the
// package's minZoom. A tile that cannot be decoded counts as absent, so the search goes on below
// it. What is decoded here stays in the cache for the scan that follows.
std::optional<int> StreetFinder::zoomAround(const VectorMap& map, double x, double y,
                                            int highest) const {
    const basemap::PackageDescription& description = map.package->description();
    const int top = std::min(highest, description.maxZoom);
    const int lowest = std::max(description.minZoom, top - kZoomsDown);
    for (int zoom = top; zoom >= lowest && zoom >= 0; --zoom) {
        if (tileNames(map, tilesAround({x, y}, 0, zoom).front()) != nullptr) {
            return zoom;
        }
    }
    return std::nullopt;
}

StreetPlace StreetFinder::find(double lat, double lon) const {
    StreetPlace place;
    const WorldPoint point = worldOf(lat, lon);
    const double scale = metresPerUnit(lat);
    const std::vector<VectorMap> maps = maps_ ? maps_() : std::vector<VectorMap>{};
    std::vector<std::optional<std::size_t>> sourceOf(maps.size());
    // Adds a map to the sources the first time a word from it is used, so a map behind both words
    // is credited once and a map behind neither is left out.
    const auto source = [&](std::size_t map) {
        if (!sourceOf[map]) {
            sourceOf[map] = place.sources.size();
            place.sources.push_back(
                {maps[map].name, maps[map].attribution, maps[map].path, fileDate(maps[map].path)});
        }
        return *sourceOf[map];
    };
    // During the scan the source of these two holds an index into maps; it becomes an index into
    // place.sources only after the last map.
    std::optional<NearbyName> road;
    std::optional<NearbyName> locality;
    for (std::size_t m = 0; m < maps.size(); ++m) {
        if (!covers(maps[m], lat, lon)) {
            continue;
        }
        const auto zoom = zoomAround(maps[m], point.x, point.y, maps[m].package->maxZoom());
        if (!zoom) {
            continue;
        }
        // Set once a tile is found, even if no name turns out to be within reach.
        place.covered = true;
        // Metres divided by metres per unit give the half width in world units. The tiles cover
        // more than the circle of that radius, so each road is still tested against the reach.
        for (const TileKey& key : tilesAround(point, kRoadReachMetres / scale, *zoom)) {
            if (const auto names = tileNames(maps[m], key)) {
                for (const NamedLine& line : names->roads) {
                    const double metres = std::sqrt(lineDistanceSquared(point, line)) * scale;
                    if (metres <= kRoadReachMetres) {
                        keepNearer(road, {line.name, metres, m});
                    }
                }
            }
        }
        // Searched separately because a package may have the point's tile at the road zoom yet
        // lack it at kLabelZoom. If no zoom is found, the road already taken from this map still
        // counts.
        const auto labelZoom = zoomAround(maps[m], point.x, point.y, std::min(*zoom, kLabelZoom));
        if (!labelZoom) {
            continue;
        }
        for (const TileKey& key : tilesAround(point, kLocalityReachMetres / scale, *labelZoom)) {
            if (const auto names = tileNames(maps[m], key)) {
                for (const NamedLabel& label : names->labels) {
                    const double metres = std::sqrt(distanceSquared(point, label.at)) * scale;
                    if (metres <= kLocalityReachMetres) {
                        keepNearer(locality, {label.name, metres, m});
                    }
                }
            }
        }
    }
    // Sources in the order the words come: the road's map first.
    for (std::optional<NearbyName>* found : {&road, &locality}) {
        // With the road from map 2 and the locality from map 0, sources becomes map 2, map 0 and
        // the two indices become 0 and 1.
        if (*found) {
            (*found)->source = source((*found)->source);
        }
    }
    place.road = std::move(road);
    place.locality = std::move(locality);
    return place;
}

std::optional<StreetPlace> StreetFinder::findNear(double lat, double lon,
                                                  double accuracyMetres) const {
    // The negated comparison also refuses NaN, which a plain "greater than" would let through;
    // exactly kMostAccuracyMetres is still accepted.
    if (!(accuracyMetres <= kMostAccuracyMetres)) {
        return std::nullopt;
    }
    return find(lat, lon);
}

std::vector<VectorMap> vectorMapsOnMachine(const std::string& packagePath,
                                           const std::string& regionsFolder,
                                           std::vector<std::string>* problems) {
    std::vector<std::string> paths;
    std::error_code error;
    // A folder that does not exist gives no regions; the error_code overload reports through error
    // where the plain one could throw.
    if (!regionsFolder.empty() && std::filesystem::is_directory(regionsFolder, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(regionsFolder, error)) {
            if (entry.path().extension() == ".pmtiles") {
                paths.push_back(entry.path().string());
            }
        }
        // Directory order is unspecified. Sorting fixes the order of the maps, which settles ties
        // between equally near names; the single package comes after the regions.
        std::ranges::sort(paths);
    }
    if (!packagePath.empty()) {
        paths.push_back(packagePath);
    }
    std::vector<VectorMap> maps;
    for (const std::string& path : paths) {
        try {
            auto package = basemap::openTilePackage(path);
            const basemap::PackageDescription& description = package->description();
            if (description.format != "mvt") {
                continue;
            }
            maps.push_back({description.name.empty()
                                ? std::filesystem::path(path).filename().string()
                                : description.name,
                            description.attribution, path, std::move(package)});
        } catch (const std::runtime_error& failure) {
            if (problems != nullptr) {
                problems->push_back(failure.what());
            }
        }
    }
    return maps;
}

std::string fileDate(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    std::tm day{};
    // gmtime_r fills the local tm, so lookups on several threads do not share a buffer as they
    // would with gmtime.
    if (::gmtime_r(&status.st_mtime, &day) == nullptr) {
        return {};
    }
    // A four-digit year takes ten characters and a terminator. If the text did not fit, strftime
    // would return 0 and the result would be empty.
    std::array<char, 16> text{};
    return std::string(text.data(), std::strftime(text.data(), text.size(), "%Y-%m-%d", &day));
}

}  // namespace cellspot::streets
