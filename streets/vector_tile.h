#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The names a Mapbox Vector Tile (version 2) carries for streets and places: the named lines
// of its `roads` layer and the settlement labels of its `places` layer, as the Protomaps
// basemap lays them out. Positions are in Web Mercator world units (0 to 1 from the
// north-west corner), so lines of neighbouring tiles and zooms meet.
namespace cellspot::streets {

struct WorldPoint {
    double x = 0;
    double y = 0;
};

struct NamedLine {
    std::string name;
    std::vector<std::vector<WorldPoint>> parts;  // each at least one point
};

struct NamedLabel {
    std::string name;
    std::string kind;  // "neighbourhood", "locality" (a town or village), "macrohood"
    WorldPoint at;
};

struct TileNames {
    std::vector<NamedLine> roads;
    std::vector<NamedLabel> labels;
};

struct TileKey {
    int zoom = 0;
    long long x = 0;
    long long y = 0;  // from the north
    bool operator==(const TileKey&) const = default;
};

// The feature's name as a reader in China wants it: `name:zh-Hans`, else `name:zh`, else
// `name`; empty when it has none of them.
struct NameFields {
    std::string_view zhHans;
    std::string_view zh;
    std::string_view plain;
};
[[nodiscard]] std::string_view chineseName(const NameFields& fields);

// The named roads (any kind but rail, ferry and aerialway) and the settlement labels
// (neighbourhoods, towns and villages; not countries, regions or cities) of the tile's
// uncompressed bytes. nullopt when the bytes are not a sound vector tile (a field cut
// short, a bad wire type, geometry commands that run past their data); features of other
// types or with no name are left out.
[[nodiscard]] std::optional<TileNames> readTileNames(std::string_view bytes, const TileKey& key);

}  // namespace cellspot::streets
