#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "place.h"
#include "place_names.h"
#include "region_index.h"

// Names the place at a WGS-84 point from boundaries, offline: the first-level division
// whose boundary holds the point gives the country (and in China the province), then the
// prefecture boundaries of that province give the city. A point that no boundary holds
// but that lies within kShoreReachMetres of one (land reclaimed from the sea since the
// boundaries were drawn, a pier, a coarse coastline) takes the nearest; open sea is nothing.
// Where a county-level district's shape holds the point (or comes within
// kDistrictShoreMetres of a point in China, or on its shore, that no district holds, the
// districts' coastline being clipped), the district names the province and city by its own
// code, so the three never disagree; a point within kNearBorderMetres of its district's
// border also names the district across it. The same boundaries answer place names
// (place_names.h), so one finder serves both and its regions are held once.
namespace cellspot::places {

inline constexpr double kShoreReachMetres = 2000;
inline constexpr double kDistrictShoreMetres = 5000;
// The district shapes have about 1.8 km between points: closer to a border than this, the
// point may lie on either side.
inline constexpr double kNearBorderMetres = 1000;

class PlaceFinder {
  public:
    explicit PlaceFinder(std::vector<Region> regions);

    // Throws std::runtime_error naming the file when it cannot be read or parsed.
    [[nodiscard]] static PlaceFinder fromFile(const std::string& path);

    // The place at the point; nullopt at sea farther than kShoreReachMetres from any
    // boundary, or for a point that is not a coordinate (NaN, latitude beyond ±90,
    // longitude beyond ±180).
    [[nodiscard]] std::optional<Place> find(double lat, double lon) const;

    // The province, city, district or country called `name` with its box, or why there is
    // none (see findNamedArea in place_names.h). Reads only: safe from several threads.
    [[nodiscard]] std::variant<NamedArea, std::string> findNamed(std::string_view name) const;

  private:
    // The district's place, naming the district across a border within kNearBorderMetres.
    [[nodiscard]] std::optional<Place> withNeighbour(const Region& district, GridPoint point) const;

    RegionIndex areas_;
    RegionIndex districts_;
    RegionIndex prefectures_;
};

}  // namespace cellspot::places
