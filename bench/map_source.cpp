// Writes a street map archive shaped like a planet build around one city, for the map get
// benchmark: the world at zooms 0 to 6, then zooms 7 to 15 over a 1.6 x 1.2 degree area
// around Hangzhou. Tiles are random bytes (incompressible, as gzip'd vector tiles are) of
// realistic sizes: 5 to 50 KB in the city, 1 to 8 KB in the country around it, 0.3 to 3 KB
// at the world's zooms, where a third of the tiles are one shared sea tile. The writer lays
// them out by tile id, as planet builds are.
//   map_source OUTPUT
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>

#include "pmtiles/archive_writer.h"

namespace {

struct Box {
    double west, south, east, north;
};

constexpr Box kSourceArea{119.45, 29.65, 121.05, 30.85};
constexpr Box kCity{120.05, 30.10, 120.45, 30.45};
constexpr int kWorldZoom = 6;
constexpr int kMaxZoom = 15;

std::uint64_t mixed(std::uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    return value ^ (value >> 33);
}

double unit(std::uint64_t seed) {
    return static_cast<double>(mixed(seed) >> 11) / static_cast<double>(1ULL << 53);
}

std::uint32_t column(double lon, int zoom) {
    return static_cast<std::uint32_t>((lon + 180.0) / 360.0 * std::ldexp(1.0, zoom));
}

std::uint32_t row(double lat, int zoom) {
    const double radians = lat * std::numbers::pi / 180.0;
    return static_cast<std::uint32_t>((1.0 - std::asinh(std::tan(radians)) / std::numbers::pi) /
                                      2.0 * std::ldexp(1.0, zoom));
}

std::string randomBytes(std::uint64_t seed, std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; i += 8) {
        const std::uint64_t word = mixed(seed + i);
        for (std::size_t j = 0; j < 8 && i + j < length; ++j) {
            bytes[i + j] = static_cast<char>(word >> (8 * j));
        }
    }
    return bytes;
}

// Skewed towards the small end, as real tiles are.
std::size_t tileSize(std::uint64_t seed, std::size_t smallest, std::size_t largest) {
    const double u = unit(seed);
    return smallest + static_cast<std::size_t>(static_cast<double>(largest - smallest) * u * u);
}

void addArea(cellspot::pmtiles::ArchiveWriter& writer, const Box& box, int zoom) {
    for (std::uint32_t x = column(box.west, zoom); x <= column(box.east, zoom); ++x) {
        for (std::uint32_t y = row(box.north, zoom); y <= row(box.south, zoom); ++y) {
            const std::uint64_t id = cellspot::pmtiles::tileId(zoom, x, y);
            const bool city = x >= column(kCity.west, zoom) && x <= column(kCity.east, zoom) &&
                              y >= row(kCity.north, zoom) && y <= row(kCity.south, zoom);
            const std::size_t length =
                city ? tileSize(id, 5'000, 50'000) : tileSize(id, 1'000, 8'000);
            writer.add(id, randomBytes(id * 7919, length));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: map_source OUTPUT\n");
        return 2;
    }
    cellspot::pmtiles::ArchiveWriter writer(cellspot::pmtiles::TileType::Mvt,
                                            cellspot::pmtiles::Compression::Gzip);
    const std::string sea = randomBytes(1, 300);
    for (int zoom = 0; zoom <= kWorldZoom; ++zoom) {
        for (std::uint32_t x = 0; x < (1U << zoom); ++x) {
            for (std::uint32_t y = 0; y < (1U << zoom); ++y) {
                const std::uint64_t id = cellspot::pmtiles::tileId(zoom, x, y);
                writer.add(id, unit(id) < 0.33 ? sea : randomBytes(id, tileSize(id, 300, 3'000)));
            }
        }
    }
    for (int zoom = kWorldZoom + 1; zoom <= kMaxZoom; ++zoom) {
        addArea(writer, kSourceArea, zoom);
    }
    writer.setMetadata(
        R"({"name":"synthetic planet","vector_layers":[{"id":"roads"},{"id":"buildings"}],)"
        R"("attribution":"© OpenStreetMap contributors"})");
    const auto header = writer.write(argv[1]);
    std::printf("%llu tiles, %llu contents, %llu bytes of tiles\n",
                static_cast<unsigned long long>(header.addressedTiles),
                static_cast<unsigned long long>(header.tileContents),
                static_cast<unsigned long long>(header.tileDataLength));
    return 0;
}
