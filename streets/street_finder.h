#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "basemap/tile_package.h"
#include "streets/tile_cache.h"

// The street and the town a point lies at, in words, from the vector maps on this machine
// (fetched regions and a vector tile package in the Protomaps basemap's layers): the nearest
// named road within 500 m and the nearest neighbourhood, town or village label within 3 km.
// Nothing is guessed: where no map covers the point or no road is that near, there is none.
namespace cellspot::streets {

inline constexpr double kRoadReachMetres = 500;
inline constexpr double kLocalityReachMetres = 3000;
// A position less sure than this is too coarse to name a street by.
inline constexpr double kMostAccuracyMetres = 2000;
// Labels are read at this zoom at most: every settlement label is there already, and
// the 3 km around a point take a few tiles instead of dozens.
inline constexpr int kLabelZoom = 14;
inline constexpr std::size_t kDefaultCachedTiles = 256;

// A vector map on this machine.
struct VectorMap {
    std::string name;         // what the package calls itself, else its file name
    std::string attribution;  // the package's own credit line; may be empty
    std::string path;
    std::shared_ptr<const basemap::TilePackage> package;
};

struct NearbyName {
    std::string name;
    double distanceMetres = 0;  // to the road's line or the label's point
    std::size_t source = 0;     // index in StreetPlace::sources
};

// Which map a word came from and how old that map is on this machine.
struct MapCredit {
    std::string name;
    std::string attribution;
    std::string path;
    std::string date;  // "2026-12-01": the day the file was last written (fetched or copied)
};

struct StreetPlace {
    std::optional<NearbyName> road;
    std::optional<NearbyName> locality;
    std::vector<MapCredit> sources;  // the maps the road and locality come from
    bool covered = false;            // a map has tiles where the point is

    [[nodiscard]] bool empty() const { return !road && !locality; }
};

class StreetFinder {
  public:
    // The vector maps to look in now; called once per find.
    using MapList = std::function<std::vector<VectorMap>()>;

    explicit StreetFinder(MapList maps, std::size_t cachedTiles = kDefaultCachedTiles);

    // The road and the locality nearest the point (WGS-84) over every map that covers it
    // (a map's tiles at the highest zoom it has there). A tile the map lacks, cannot read
    // or that is not a sound vector tile names nothing; never throws for a map's content.
    // Safe to call from many threads at once.
    [[nodiscard]] StreetPlace find(double lat, double lon) const;
    // The same for a position known to accuracyMetres; nullopt past kMostAccuracyMetres.
    [[nodiscard]] std::optional<StreetPlace> findNear(double lat, double lon,
                                                      double accuracyMetres) const;

  private:
    [[nodiscard]] TileCache::Names tileNames(const VectorMap& map, const TileKey& key) const;
    // The highest zoom up to `highest` at which the map has the tile holding the point.
    [[nodiscard]] std::optional<int> zoomAround(const VectorMap& map, double x, double y,
                                                int highest) const;

    MapList maps_;
    mutable TileCache cache_;
};

// The vector maps in the regions folder (*.pmtiles) and the tile package at packagePath
// (either may be empty: none). Files that cannot be opened, or hold raster tiles, are left
// out, each with its reason added to problems when given.
[[nodiscard]] std::vector<VectorMap> vectorMapsOnMachine(
    const std::string& packagePath, const std::string& regionsFolder,
    std::vector<std::string>* problems = nullptr);

// The day a file was last written, "2026-12-01" (UTC); empty when it cannot be read.
[[nodiscard]] std::string fileDate(const std::string& path);

}  // namespace cellspot::streets
