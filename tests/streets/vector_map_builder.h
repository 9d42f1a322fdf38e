/*
 * Builds vector map packages for tests out of a few lines and points. writeVectorArchive takes the
 * features of each zoom, tilesOf sorts them into the tiles they touch, encodeTile turns each
 * tile's features into bytes, and the archive writer stores them. Positions pass from degrees to
 * fractions of the world (worldOf) and then to whole steps inside a tile, so all parts must agree
 * on that projection.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <protozero/pbf_writer.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pmtiles/archive_writer.h"
#include "pmtiles/gzip_codec.h"

// Small vector maps for the street tests: features given in degrees, written into every
// tile of a zoom that they touch as Mapbox Vector Tiles in the Protomaps basemap's layers.
namespace cellspot::streets::testing_support {

// Longitude comes first here, as in brace lists like {120.1551, 30.2741}; swapping the two
// compiles and lands elsewhere.
struct LonLat {
    double lon = 0;
    double lat = 0;
};

// One point is written as a point and two or more as a single connected line. A layer other than
// the two named is left out of the tile.
struct MapFeature {
    std::string layer;  // "roads" or "places"
    std::vector<std::pair<std::string, std::string>> tags;
    std::vector<LonLat> points;  // a line, or one point
};

// Steps across one tile. At zoom 15 and 30 degrees north a tile is about 1056 m wide, so a step is
// about 0.26 m and rounding stays far below the tests' tolerance of 2 m.
constexpr int kExtent = 4096;

// Web Mercator position as fractions of the world: x grows from 0 in the west to 1 in the east, y
// from 0 in the north to 1 in the south. Longitude 0 and latitude 0 give (0.5, 0.5). The poles
// have no finite y.
inline std::pair<double, double> worldOf(LonLat at) {
    const double phi = at.lat * std::numbers::pi / 180;
    return {(at.lon + 180) / 360,
            (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2};
}

// A point the given metres east and north of `from` (small distances, spherical earth).
inline LonLat offset(LonLat from, double east, double north) {
    // About 111,319 m. Degrees of longitude shrink with the cosine of the latitude: at 60 degrees
    // north, 1000 m north is about 0.009 degrees but 1000 m east about 0.018.
    constexpr double kMetresPerDegree = 6378137.0 * std::numbers::pi / 180;
    return {from.lon + east / (kMetresPerDegree * std::cos(from.lat * std::numbers::pi / 180)),
            from.lat + north / kMetresPerDegree};
}

// Folds the sign into the lowest bit so that small negative numbers stay small as varints: 0, -1,
// 1, -2 become 0, 1, 2, 3.
inline std::uint32_t zigzag(std::int64_t value) {
    return static_cast<std::uint32_t>((value << 1) ^ (value >> 63));
}

// The tile's bytes for the features (all of them, wherever they lie: readers take
// positions outside the tile's square as they are).
inline std::string encodeTile(const std::vector<MapFeature>& features, int zoom, long long x,
                              long long y) {
    std::string tile;
    protozero::pbf_writer tileWriter(tile);
    for (const std::string layerName : {"roads", "places"}) {
        std::string layer;
        protozero::pbf_writer layerWriter(layer);
        // Field 15 is the layer's version in the vector tile format, and field 1 below its name.
        layerWriter.add_uint32(15, 2);
        layerWriter.add_string(1, layerName);
        std::vector<std::string> keys;
        std::vector<std::string> values;
        // Gives the text's place in the list and adds it if it is new, so equal texts share one
        // entry.
        const auto indexOf = [](std::vector<std::string>& list, const std::string& text) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (list[i] == text) {
                    return static_cast<std::uint32_t>(i);
                }
            }
            list.push_back(text);
            return static_cast<std::uint32_t>(list.size() - 1);
        };
        for (const MapFeature& feature : features) {
            if (feature.layer != layerName) {
                continue;
            }
            std::vector<std::uint32_t> tags;
            for (const auto& [key, value] : feature.tags) {
                // Tags are stored as alternating key and value indexes. A first feature with a
                // kind and a name gives 0, 0, 1, 1; a second with only another kind gives 0, 2.
                tags.push_back(indexOf(keys, key));
                tags.push_back(indexOf(values, value));
            }
            std::vector<std::uint32_t> geometry;
            const double tiles = std::ldexp(1.0, zoom);
            // The cursor starts at the tile's corner again for each feature, as the format
            // requires.
            std::int64_t cx = 0;
            std::int64_t cy = 0;
            for (std::size_t i = 0; i < feature.points.size(); ++i) {
                const auto [wx, wy] = worldOf(feature.points[i]);
                // A point a quarter of the way across the tile gets 1024; one west of the tile
                // gets a negative number.
                const auto px = std::llround((wx * tiles - static_cast<double>(x)) * kExtent);
                const auto py = std::llround((wy * tiles - static_cast<double>(y)) * kExtent);
                if (i == 0) {
                    // A command holds its repeat count above the low three bits and its id in
                    // them. A two-point line is 9 (move once), two offsets, 10 (line once), two
                    // offsets.
                    geometry.push_back((1U << 3U) | 1U);
                } else if (i == 1) {
                    geometry.push_back(
                        (static_cast<std::uint32_t>(feature.points.size() - 1) << 3U) | 2U);
                }
                // Offsets are taken between positions already rounded, so rounding errors do not
                // add up along a line.
                geometry.push_back(zigzag(px - cx));
                geometry.push_back(zigzag(py - cy));
                cx = px;
                cy = py;
            }
            std::string bytes;
            protozero::pbf_writer featureWriter(bytes);
            featureWriter.add_packed_uint32(2, tags.begin(), tags.end());
            featureWriter.add_enum(3, feature.points.size() == 1 ? 1 : 2);
            featureWriter.add_packed_uint32(4, geometry.begin(), geometry.end());
            layerWriter.add_message(2, bytes);
        }
        // The lists are complete only once all features are encoded. Their order must stay as it
        // is, because the features refer to entries by index.
        for (const std::string& key : keys) {
            layerWriter.add_string(3, key);
        }
        for (const std::string& value : values) {
            std::string bytes;
            protozero::pbf_writer valueWriter(bytes);
            valueWriter.add_string(1, value);
            layerWriter.add_message(4, bytes);
        }
        layerWriter.add_uint32(5, kExtent);
        tileWriter.add_message(3, layer);
    }
    return tile;
}

// The tiles of the zoom that the features touch, each with all the features in it.
inline std::map<std::pair<long long, long long>, std::vector<MapFeature>> tilesOf(
    const std::vector<MapFeature>& features, int zoom) {
    std::map<std::pair<long long, long long>, std::vector<MapFeature>> tiles;
    const double count = std::ldexp(1.0, zoom);
    for (const MapFeature& feature : features) {
        // The bounds start inside out, so the first point sets all four. A feature without points
        // leaves west above east and the loops below add no tile.
        double west = 1;
        double east = 0;
        double north = 1;
        double south = 0;
        for (const LonLat& point : feature.points) {
            const auto [wx, wy] = worldOf(point);
            west = std::min(west, wx);
            east = std::max(east, wx);
            north = std::min(north, wy);
            south = std::max(south, wy);
        }
        // Covers the box around the feature: from 3.2 to 5.9 tiles gives columns 3, 4 and 5. A
        // slanting line therefore also lands in tiles it does not cross.
        for (auto tx = static_cast<long long>(west * count);
             tx <= static_cast<long long>(east * count); ++tx) {
            for (auto ty = static_cast<long long>(north * count);
                 ty <= static_cast<long long>(south * count); ++ty) {
                tiles[{tx, ty}].push_back(feature);
            }
        }
    }
    return tiles;
}

// The tests expect this name and credit word for word in sources, street lines and page text.
inline const std::string kMetadata = R"({"name":"测试地图","attribution":"© OSM"})";

// A PMTiles archive of vector tiles holding, at each zoom, that zoom's features.
inline void writeVectorArchive(const std::string& path,
                               const std::vector<std::pair<int, std::vector<MapFeature>>>& zooms,
                               bool gzipped = true) {
    // The compression declared here must match the bytes passed to add() below, which are
    // compressed one tile at a time by this function.
    pmtiles::ArchiveWriter writer(
        pmtiles::TileType::Mvt, gzipped ? pmtiles::Compression::Gzip : pmtiles::Compression::None);
    for (const auto& [zoom, features] : zooms) {
        for (const auto& [xy, inTile] : tilesOf(features, zoom)) {
            const std::string bytes = encodeTile(inTile, zoom, xy.first, xy.second);
            writer.add(zoom, static_cast<std::uint32_t>(xy.first),
                       static_cast<std::uint32_t>(xy.second),
                       gzipped ? pmtiles::gzip(bytes) : bytes);
        }
    }
    writer.setMetadata(kMetadata);
    (void)writer.write(path);
}

// The same features at every one of the zooms.
inline void writeVectorArchive(const std::string& path, const std::vector<MapFeature>& features,
                               const std::vector<int>& zooms, bool gzipped = true) {
    std::vector<std::pair<int, std::vector<MapFeature>>> byZoom;
    for (const int zoom : zooms) {
        byZoom.emplace_back(zoom, features);
    }
    // The type of the second argument selects the overload that takes features by zoom, so this
    // does not call itself.
    writeVectorArchive(path, byZoom, gzipped);
}

}  // namespace cellspot::streets::testing_support
