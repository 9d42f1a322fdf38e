/*
 * Collects the points of one vector tile layer in memory and then appends the layer to a tile's
 * bytes. addPoint turns a point's properties into pairs of indexes into two tables, keys_ and
 * values_, which keyIndex and valueIndex extend whenever a new entry turns up. writeTo puts out
 * the features first and both tables after them, in table order, so an index handed out earlier
 * stays right only while nothing in the tables is moved or removed.
 */
#include "mvt_layer.h"

#include <array>
#include <protozero/pbf_writer.hpp>
#include <protozero/varint.hpp>

namespace cellspot::celltiles {
namespace {

// Field numbers of vector_tile.proto (version 2.1).
constexpr protozero::pbf_tag_type kTileLayers = 3;
constexpr protozero::pbf_tag_type kLayerName = 1;
constexpr protozero::pbf_tag_type kLayerFeatures = 2;
constexpr protozero::pbf_tag_type kLayerKeys = 3;
constexpr protozero::pbf_tag_type kLayerValues = 4;
constexpr protozero::pbf_tag_type kLayerExtent = 5;
constexpr protozero::pbf_tag_type kLayerVersion = 15;
constexpr protozero::pbf_tag_type kFeatureTags = 2;
constexpr protozero::pbf_tag_type kFeatureType = 3;
constexpr protozero::pbf_tag_type kFeatureGeometry = 4;
constexpr protozero::pbf_tag_type kValueString = 1;
constexpr protozero::pbf_tag_type kValueUint = 5;
constexpr protozero::pbf_tag_type kValueBool = 7;
constexpr std::uint32_t kVersion = 2;
constexpr int kPointType = 1;
constexpr std::uint32_t kMoveToOnce = (1U << 3U) | 1U;  // command MoveTo, count 1

void writeValue(protozero::pbf_writer& layer, const PropertyValue& value) {
    protozero::pbf_writer written(layer, kLayerValues);
    if (const auto* text = std::get_if<std::string>(&value)) {
        written.add_string(kValueString, *text);
    } else if (const auto* number = std::get_if<std::uint64_t>(&value)) {
        written.add_uint64(kValueUint, *number);
    } else {
        written.add_bool(kValueBool, std::get<bool>(value));
    }
}

}  // namespace

std::uint32_t MvtLayer::keyIndex(std::string_view key) {
    if (const auto found = keyIndexes_.find(key); found != keyIndexes_.end()) {
        return found->second;
    }
    // The size before the push is the slot the new key will take: with two keys stored, the third
    // gets 2. List and map must grow together, or later lookups would give indexes of other keys.
    const auto index = static_cast<std::uint32_t>(keys_.size());
    keys_.emplace_back(key);
    keyIndexes_.emplace(std::string(key), index);
    return index;
}

std::uint32_t MvtLayer::valueIndex(const PropertyValue& value) {
    // A variant is ordered by the type it holds before its value, so the number 1 and the bool
    // true stay two entries.
    if (const auto found = valueIndexes_.find(value); found != valueIndexes_.end()) {
        return found->second;
    }
    const auto index = static_cast<std::uint32_t>(values_.size());
    values_.push_back(value);
    valueIndexes_.emplace(value, index);
    return index;
}

void MvtLayer::addPoint(std::int32_t x, std::int32_t y, const std::vector<Property>& properties) {
    Feature feature{{}, x, y};
    feature.tags.reserve(properties.size() * 2);
    // Tags alternate key index and value index. Key text is copied into the tables, so the
    // caller's string_view need only last for this call.
    for (const Property& property : properties) {
        feature.tags.push_back(keyIndex(property.key));
        feature.tags.push_back(valueIndex(property.value));
    }
    features_.push_back(std::move(feature));
}

void MvtLayer::writeTo(std::string& tile) const {
    protozero::pbf_writer tileWriter(tile);
    protozero::pbf_writer layer(tileWriter, kTileLayers);
    layer.add_uint32(kLayerVersion, kVersion);
    layer.add_string(kLayerName, name_);
    for (const Feature& feature : features_) {
        // A nested protozero writer fills in its length when it is destroyed, so it must be gone
        // before layer is written to again; the loop body's scope sees to that.
        protozero::pbf_writer written(layer, kLayerFeatures);
        written.add_packed_uint32(kFeatureTags, feature.tags.begin(), feature.tags.end());
        written.add_enum(kFeatureType, kPointType);
        // Zigzag coding keeps small negative numbers short: 5 becomes 10 and -3 becomes 5. The
        // cursor starts at (0, 0) in each feature, so x and y go in as they are.
        const std::array<std::uint32_t, 3> geometry = {kMoveToOnce,
                                                       protozero::encode_zigzag32(feature.x),
                                                       protozero::encode_zigzag32(feature.y)};
        written.add_packed_uint32(kFeatureGeometry, geometry.begin(), geometry.end());
    }
    for (const std::string& key : keys_) {
        layer.add_string(kLayerKeys, key);
    }
    for (const PropertyValue& value : values_) {
        writeValue(layer, value);
    }
    layer.add_uint32(kLayerExtent, kExtent);
}

}  // namespace cellspot::celltiles
