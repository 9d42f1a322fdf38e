#pragma once

#include <optional>
#include <string>
#include <vector>

#include "place.h"
#include "region_index.h"

// Names the place at a WGS-84 point from boundaries, offline: the first-level division
// whose boundary holds the point gives the country (and in China the province), then the
// prefecture boundaries of that province give the city. A point that no boundary holds
// but that lies within kShoreReachMetres of one (land reclaimed from the sea since the
// boundaries were drawn, a pier, a coarse coastline) takes the nearest; open sea is nothing.
namespace cellspot::places {

inline constexpr double kShoreReachMetres = 2000;

class PlaceFinder {
  public:
    explicit PlaceFinder(std::vector<Region> regions);

    // Throws std::runtime_error naming the file when it cannot be read or parsed.
    [[nodiscard]] static PlaceFinder fromFile(const std::string& path);

    // The place at the point; nullopt at sea farther than kShoreReachMetres from any
    // boundary, or for a point that is not a coordinate (NaN, latitude beyond ±90,
    // longitude beyond ±180).
    [[nodiscard]] std::optional<Place> find(double lat, double lon) const;

  private:
    RegionIndex areas_;
    RegionIndex prefectures_;
};

}  // namespace cellspot::places
