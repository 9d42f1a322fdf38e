#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "basemap/tile_package.h"

// A cell tile decoded by the reference JavaScript reader (@mapbox/vector-tile), so tests check
// the format, not this project's idea of it: {"layers": {name: {version, extent, features:
// [{properties, type, point: [lon, lat]}]}}}. `scratch` is a file the tile is written to.
namespace cellspot::celltiles::testing_support {

inline nlohmann::json decodedTile(const std::string& bytes, const basemap::TileAddress& address,
                                  const std::string& scratch) {
    std::ofstream(scratch, std::ios::binary) << bytes;
    const std::string command = std::string(CELLSPOT_NODE) + " " + CELLSPOT_MVT_DECODER + " " +
                                CELLSPOT_NODE_MODULES + " " + scratch + " " +
                                std::to_string(address.zoom) + " " + std::to_string(address.x) +
                                " " + std::to_string(address.y);
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) {
        return nlohmann::json::object();
    }
    std::array<char, 4096> buffer{};
    for (std::size_t got = 0; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        output.append(buffer.data(), got);
    }
    EXPECT_EQ(pclose(pipe), 0) << output;
    return nlohmann::json::parse(output);
}

// The counts of a tile's clusters, added up.
inline std::int64_t clusteredCount(const nlohmann::json& tile) {
    std::int64_t count = 0;
    if (!tile["layers"].contains("clusters")) {
        return count;
    }
    for (const auto& feature : tile["layers"]["clusters"]["features"]) {
        count += feature["properties"]["count"].get<std::int64_t>();
    }
    return count;
}

}  // namespace cellspot::celltiles::testing_support
