#pragma once

#include <cstdint>
#include <string>

#include "pmtiles/archive_writer.h"

// A small street map archive for the tests: zooms 0 to kMaxZoom of the whole grid, each
// tile's bytes naming it (a few hundred bytes), the south seas one shared tile.
namespace cellspot::regionfetch::testing_support {

inline constexpr int kTestMaxZoom = 7;

// The bytes the archive holds for a tile; a second version of the archive holds others.
inline std::string testTile(int zoom, std::uint32_t x, std::uint32_t y, int version = 1) {
    const std::uint32_t rows = 1U << zoom;
    if (zoom >= 3 && y >= rows - rows / 4) {
        return version == 1 ? "ocean" : "ocean v2";
    }
    std::string bytes = std::string(version == 1 ? "" : "v2 ") + "tile " + std::to_string(zoom) +
                        "/" + std::to_string(x) + "/" + std::to_string(y) + " ";
    const std::size_t length = 100 + (x * 131 + y * 71 + zoom * 17) % 400;
    for (std::size_t i = 0; bytes.size() < length; ++i) {
        bytes += static_cast<char>('a' + (x + y + i) % 26);
    }
    return bytes;
}

// Writes the archive to path; its header names bounds from East Asia south to the pole, its
// metadata an attribution only when `attribution` is not empty.
inline void writeTestArchive(const std::string& path, const std::string& attribution,
                             int version = 1) {
    pmtiles::ArchiveWriter writer(pmtiles::TileType::Mvt, pmtiles::Compression::Gzip);
    for (int zoom = 0; zoom <= kTestMaxZoom; ++zoom) {
        for (std::uint32_t x = 0; x < (1U << zoom); ++x) {
            for (std::uint32_t y = 0; y < (1U << zoom); ++y) {
                writer.add(zoom, x, y, testTile(zoom, x, y, version));
            }
        }
    }
    std::string metadata = R"({"vector_layers":[{"id":"roads"}],"type":"baselayer")";
    if (!attribution.empty()) {
        metadata += R"(,"attribution":")" + attribution + "\"";
    }
    writer.setMetadata(metadata + "}");
    writer.setBounds({70, -85, 140, 55});
    static_cast<void>(writer.write(path));
}

}  // namespace cellspot::regionfetch::testing_support
