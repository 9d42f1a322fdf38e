/*
 * Decodes one vector tile into named road lines and settlement labels. readTileNames walks the
 * layers: readLayer collects each one whole, then the features of the road and place layers are
 * read one by one, their tags resolved against the layer's tables and their geometry turned into
 * world units. The string views used on the way point into the caller's bytes, and a name is
 * copied only when it is kept. Data found unsound throws, and readTileNames turns that into
 * nullopt for the whole tile.
 */
#include "vector_tile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <protozero/exception.hpp>
#include <protozero/pbf_reader.hpp>

namespace cellspot::streets {
namespace {

// Field numbers of vector_tile.proto, the Mapbox Vector Tile format 2.1.
namespace tile_field {
constexpr protozero::pbf_tag_type kLayers = 3;
}
namespace layer_field {
constexpr protozero::pbf_tag_type kName = 1;
constexpr protozero::pbf_tag_type kFeatures = 2;
constexpr protozero::pbf_tag_type kKeys = 3;
constexpr protozero::pbf_tag_type kValues = 4;
constexpr protozero::pbf_tag_type kExtent = 5;
}  // namespace layer_field
namespace feature_field {
constexpr protozero::pbf_tag_type kTags = 2;
constexpr protozero::pbf_tag_type kType = 3;
constexpr protozero::pbf_tag_type kGeometry = 4;
}  // namespace feature_field
constexpr protozero::pbf_tag_type kStringValue = 1;
constexpr std::uint32_t kPointType = 1;
constexpr std::uint32_t kLineType = 2;
constexpr std::uint32_t kMoveTo = 1;
constexpr std::uint32_t kLineTo = 2;
constexpr std::uint32_t kClosePath = 7;
constexpr std::uint32_t kDefaultExtent = 4096;

std::string_view viewOf(protozero::data_view view) {
    return {view.data(), view.size()};
}

// A tile that is not sound: the whole tile is left out.
struct BadTile {};

// The layer's keys and (string) values, and its features' bytes, read before any feature
// since a layer may list its keys after its features.
struct RawLayer {
    std::string_view name;
    std::vector<std::string_view> keys;
    std::vector<std::string_view> values;  // empty for values that are not strings
    std::vector<protozero::data_view> features;
    std::uint32_t extent = kDefaultExtent;
};

RawLayer readLayer(protozero::pbf_reader layer) {
    RawLayer raw;
    while (layer.next()) {
        switch (layer.tag()) {
            case layer_field::kName:
                raw.name = viewOf(layer.get_view());
                break;
            case layer_field::kFeatures:
                raw.features.push_back(layer.get_view());
                break;
            case layer_field::kKeys:
                raw.keys.push_back(viewOf(layer.get_view()));
                break;
            case layer_field::kValues: {
                protozero::pbf_reader value = layer.get_message();
                // Stays empty when the value is not a string. The entry is added all the same,
                // because tags refer to values by position and a gap would shift those after it.
                std::string_view text;
                while (value.next()) {
                    if (value.tag() == kStringValue &&
                        value.wire_type() == protozero::pbf_wire_type::length_delimited) {
                        text = viewOf(value.get_view());
                    } else {
                        value.skip();
                    }
                }
                raw.values.push_back(text);
                break;
            }
            case layer_field::kExtent:
                raw.extent = layer.get_uint32();
                break;
            default:
                layer.skip();
        }
    }
    // readGeometry divides by the extent, so a zero must not get that far.
    if (raw.extent == 0) {
        throw BadTile{};
    }
    return raw;
}

// The string properties of a feature that names need.
struct Properties {
    NameFields name;
    std::string_view kind;
    std::string_view kindDetail;
};

// Tags come as pairs of indices: 3, 7 gives the property keys[3] the value values[7]. An odd count
// or an index outside its table makes the tile bad. Where a property is repeated the later one
// wins, and the same holds between a name and its "pmap:" form.
Properties readProperties(const RawLayer& layer, protozero::pbf_reader::const_uint32_iterator begin,
                          protozero::pbf_reader::const_uint32_iterator end) {
    Properties properties;
    for (auto it = begin; it != end; ++it) {
        const std::uint32_t key = *it;
        if (++it == end) {
            throw BadTile{};
        }
        const std::uint32_t value = *it;
        if (key >= layer.keys.size() || value >= layer.values.size()) {
            throw BadTile{};
        }
        const std::string_view field = layer.keys[key];
        const std::string_view text = layer.values[value];
        if (field == "name:zh-Hans") {
            properties.name.zhHans = text;
        } else if (field == "name:zh") {
            properties.name.zh = text;
        } else if (field == "name") {
            properties.name.plain = text;
        } else if (field == "kind" || field == "pmap:kind") {
            properties.kind = text;
        } else if (field == "kind_detail" || field == "pmap:kind_detail") {
            properties.kindDetail = text;
        }
    }
    return properties;
}

// Zigzag coding keeps the sign in the lowest bit, so 0, 1, 2, 3, 4 stand for 0, -1, 1, -2, 2. For
// 3 this is 1 ^ -1 = -2. Widening to 64 bits first leaves room for the whole 32-bit range.
std::int64_t unzigzag(std::uint32_t value) {
    return static_cast<std::int64_t>(value >> 1U) ^ -static_cast<std::int64_t>(value & 1U);
}

// The parts of a feature's geometry (one per MoveTo), in world units.
std::vector<std::vector<WorldPoint>> readGeometry(protozero::pbf_reader::const_uint32_iterator it,
                                                  protozero::pbf_reader::const_uint32_iterator end,
                                                  const TileKey& key, std::uint32_t extent) {
    const double tiles = std::ldexp(1.0, key.zoom);
    // With an extent of 4096, a coordinate of 2048 lies half a tile in: in column 3 at zoom 2 that
    // is 3.5 / 4 = 0.875 of the world. Coordinates below 0 or past the extent are accepted and
    // land outside the tile.
    const auto world = [&](std::int64_t x, std::int64_t y) {
        return WorldPoint{(static_cast<double>(key.x) + static_cast<double>(x) / extent) / tiles,
                          (static_cast<double>(key.y) + static_cast<double>(y) / extent) / tiles};
    };
    std::vector<std::vector<WorldPoint>> parts;
    // Points are stored as steps from the one before. The position carries over from command to
    // command and from part to part, so resetting it at a MoveTo would misplace everything after
    // the first part.
    std::int64_t x = 0;
    std::int64_t y = 0;
    while (it != end) {
        const std::uint32_t command = *it++;
        // The low three bits are the command and the rest its repeat count: 9 is one MoveTo, 18 is
        // two LineTo.
        const std::uint32_t id = command & 7U;
        const std::uint32_t count = command >> 3U;
        // ClosePath has no parameters to consume, and the closing edge is not added to the part.
        if (id == kClosePath) {
            continue;
        }
        // A LineTo needs a part to extend; without this check parts.back() would be called on an
        // empty vector.
        if ((id != kMoveTo && id != kLineTo) || (id == kLineTo && parts.empty())) {
            throw BadTile{};
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            // The count comes from the data and may promise more points than follow, so the end is
            // checked before each of the two coordinates.
            if (it == end) {
                throw BadTile{};
            }
            x += unzigzag(*it++);
            if (it == end) {
                throw BadTile{};
            }
            y += unzigzag(*it++);
            // Each point of a MoveTo opens its own part and is stored in it straight away. A
            // feature of several points thus becomes several parts of one point, and no part is
            // ever empty.
            if (id == kMoveTo) {
                parts.emplace_back();
            }
            parts.back().push_back(world(x, y));
        }
    }
    return parts;
}

// Lists what is not a road, so an unknown or missing kind passes as one.
bool isRoadKind(std::string_view kind) {
    return kind != "rail" && kind != "ferry" && kind != "aerialway";
}

// Neighbourhoods, towns and villages; countries, regions and cities name wider places.
bool isSettlement(const Properties& properties) {
    const std::string_view kind = properties.kind;
    if (kind == "neighbourhood" || kind == "macrohood") {
        return true;
    }
    // A locality without a kind detail counts as a settlement; only one marked as a city is
    // refused.
    return kind == "locality" && properties.kindDetail != "city";
}

struct RawFeature {
    std::uint32_t type = 0;
    Properties properties;
    std::vector<std::vector<WorldPoint>> parts;
};

// The fields may come in any order, so the type cannot decide here whether the geometry is worth
// reading; the callers judge the finished feature. The layer's keys, values and extent must be
// complete before this is called.
RawFeature readFeature(const RawLayer& layer, protozero::data_view bytes, const TileKey& key) {
    RawFeature feature;
    protozero::pbf_reader message(bytes);
    while (message.next()) {
        switch (message.tag()) {
            case feature_field::kTags: {
                const auto tags = message.get_packed_uint32();
                feature.properties = readProperties(layer, tags.begin(), tags.end());
                break;
            }
            case feature_field::kType:
                feature.type = message.get_enum();
                break;
            case feature_field::kGeometry: {
                const auto geometry = message.get_packed_uint32();
                feature.parts = readGeometry(geometry.begin(), geometry.end(), key, layer.extent);
                break;
            }
            default:
                message.skip();
        }
    }
    return feature;
}

void readRoads(const RawLayer& layer, const TileKey& key, TileNames& names) {
    for (const protozero::data_view bytes : layer.features) {
        RawFeature feature = readFeature(layer, bytes, key);
        const std::string_view name = chineseName(feature.properties.name);
        // The view in name points into the tile's bytes, not into feature, so it stays valid when
        // the parts are moved out below.
        if (feature.type != kLineType || name.empty() || feature.parts.empty() ||
            !isRoadKind(feature.properties.kind)) {
            continue;
        }
        NamedLine line{std::string(name), std::move(feature.parts), {}, {}};
        // The first point exists, since features without parts were skipped and readGeometry
        // leaves no part empty. Starting the box from it avoids a made-up starting value that
        // could end up in the result.
        line.least = line.most = line.parts.front().front();
        for (const auto& part : line.parts) {
            for (const WorldPoint& point : part) {
                line.least = {std::min(line.least.x, point.x), std::min(line.least.y, point.y)};
                line.most = {std::max(line.most.x, point.x), std::max(line.most.y, point.y)};
            }
        }
        names.roads.push_back(std::move(line));
    }
}

void readLabels(const RawLayer& layer, const TileKey& key, TileNames& names) {
    for (const protozero::data_view bytes : layer.features) {
        const RawFeature feature = readFeature(layer, bytes, key);
        const std::string_view name = chineseName(feature.properties.name);
        if (feature.type != kPointType || name.empty() || feature.parts.empty() ||
            !isSettlement(feature.properties)) {
            continue;
        }
        // A label with several points is placed at its first.
        names.labels.push_back({std::string(name), std::string(feature.properties.kind),
                                feature.parts.front().front()});
    }
}

}  // namespace

// Takes the first name that is not empty, in the order zhHans, zh, plain, so an empty field falls
// through to the next. The result is a view of the chosen field's text and lives no longer than
// that text.
std::string_view chineseName(const NameFields& fields) {
    for (const std::string_view name : std::array{fields.zhHans, fields.zh, fields.plain}) {
        if (!name.empty()) {
            return name;
        }
    }
    return {};
}

std::optional<TileNames> readTileNames(std::string_view bytes, const TileKey& key) {
    TileNames names;
    try {
        protozero::pbf_reader tile(bytes.data(), bytes.size());
        while (tile.next()) {
            if (tile.tag() != tile_field::kLayers) {
                tile.skip();
                continue;
            }
            const RawLayer layer = readLayer(tile.get_message());
            // Only these two layers have their features decoded; the rest are collected by
            // readLayer and then dropped.
            if (layer.name == "roads") {
                readRoads(layer, key, names);
            } else if (layer.name == "places") {
                readLabels(layer, key, names);
            }
        }
    } catch (const protozero::exception&) {
        // Names gathered from earlier layers are given up as well, so a caller never gets part of
        // a tile.
        return std::nullopt;
    } catch (const BadTile&) {
        return std::nullopt;
    }
    return names;
}

}  // namespace cellspot::streets
