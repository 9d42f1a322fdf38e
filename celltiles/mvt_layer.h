#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One layer of a Mapbox Vector Tile (version 2) holding points: features are added with
// their properties, keys and values are shared as the format asks, and the layer is
// written into a tile with protozero.
namespace cellspot::celltiles {

inline constexpr std::uint32_t kExtent = 4096;

using PropertyValue = std::variant<std::string, std::uint64_t, bool>;

struct Property {
    std::string_view key;
    PropertyValue value;
};

class MvtLayer {
  public:
    explicit MvtLayer(std::string name) : name_(std::move(name)) {}

    // A point at (x, y) in tile units (0 to kExtent across the tile; a little outside is kept
    // so symbols at the edge are drawn whole).
    void addPoint(std::int32_t x, std::int32_t y, const std::vector<Property>& properties);

    [[nodiscard]] std::size_t size() const { return features_.size(); }

    // Appends the layer to a tile's bytes; a tile is its layers one after another.
    void writeTo(std::string& tile) const;

  private:
    struct Feature {
        std::vector<std::uint32_t> tags;
        std::int32_t x = 0;
        std::int32_t y = 0;
    };

    std::uint32_t keyIndex(std::string_view key);
    std::uint32_t valueIndex(const PropertyValue& value);

    std::string name_;
    std::vector<std::string> keys_;
    std::map<std::string, std::uint32_t, std::less<>> keyIndexes_;
    std::vector<PropertyValue> values_;
    std::map<PropertyValue, std::uint32_t> valueIndexes_;
    std::vector<Feature> features_;
};

}  // namespace cellspot::celltiles
