#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "region.h"

// The boundary file that the project's set-up builds from open data (places.bin):
// "CSPLACE1", then regions, each a kind byte, six length-prefixed UTF-8 strings (country,
// its code, province, its code, city, its code), for a district two more (its name and code),
// a uint16 year of its data and a flags byte (1: a former division), and its rings of int32
// pairs, little-endian.
namespace cellspot::places {

// The regions in the file's bytes. Throws std::runtime_error naming `source` and the byte
// offset where the content stops making sense (wrong header, cut short, a ring under 3 points).
[[nodiscard]] std::vector<Region> parseRegions(std::string_view bytes, std::string_view source);

// Reads and parses the file; throws std::runtime_error naming the path when it cannot be read.
[[nodiscard]] std::vector<Region> readRegionFile(const std::string& path);

}  // namespace cellspot::places
