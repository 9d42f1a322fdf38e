#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "regionfetch/tile_cover.h"

// What a kept region holds, from its file's header and metadata.
namespace cellspot::regionfetch {

struct RegionInfo {
    Bbox bounds;
    int minZoom = 0;
    int maxZoom = 0;
    std::uint64_t bytes = 0;
    std::string source;       // metadata "source"; empty when missing
    std::string fetched;      // metadata "fetched"
    std::string attribution;  // metadata "attribution"
};

// Reads the file's header and metadata; the reason when it is no readable PMTiles archive.
[[nodiscard]] std::variant<RegionInfo, std::string> readRegionInfo(
    const std::filesystem::path& path);

}  // namespace cellspot::regionfetch
