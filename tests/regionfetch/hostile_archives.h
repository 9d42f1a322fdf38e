#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pmtiles/pmtiles_format.h"
#include "tests/regionfetch/test_archive.h"

// Archives made to hurt a reader, for the map region tests: small files whose directories
// loop, nest, wrap around or name sections far larger than the file. Directories are stored
// uncompressed, so each is exactly the bytes written here.
namespace cellspot::regionfetch::testing_support {

// The parts of an archive; assemble() lays them out after the header in this order.
struct RawArchive {
    std::vector<pmtiles::Entry> root;
    std::string metadata = "{}";
    std::string leaves;
    std::string tiles = std::string(1000, 't');
    int maxZoom = kTestMaxZoom;
};

// The archive's bytes, with `patch` applied to the header last.
template <typename Patch>
std::string assemble(const RawArchive& raw, Patch patch) {
    pmtiles::Header header;
    header.internalCompression = pmtiles::Compression::None;
    header.tileCompression = pmtiles::Compression::Gzip;
    header.tileType = pmtiles::TileType::Mvt;
    header.maxZoom = raw.maxZoom;
    header.minLon = 70;
    header.minLat = -85;
    header.maxLon = 140;
    header.maxLat = 55;
    const std::string root = pmtiles::writeDirectory(raw.root);
    header.rootOffset = pmtiles::kHeaderBytes;
    header.rootLength = root.size();
    header.metadataOffset = header.rootOffset + root.size();
    header.metadataLength = raw.metadata.size();
    header.leafOffset = header.metadataOffset + raw.metadata.size();
    header.leafLength = raw.leaves.size();
    header.tileDataOffset = header.leafOffset + raw.leaves.size();
    header.tileDataLength = raw.tiles.size();
    patch(header);
    return pmtiles::writeHeader(header) + root + raw.metadata + raw.leaves + raw.tiles;
}

inline std::string assemble(const RawArchive& raw) {
    return assemble(raw, [](pmtiles::Header&) {});
}

// A leaf of `count` entries that all point back to the leaf itself.
inline std::string selfLoopLeaf(std::uint32_t count) {
    std::uint32_t length = 1;
    for (;;) {
        std::vector<pmtiles::Entry> entries;
        for (std::uint32_t i = 0; i < count; ++i) {
            entries.push_back({i * 1000, 0, length, 0});
        }
        std::string leaf = pmtiles::writeDirectory(entries);
        if (leaf.size() == length) {
            return leaf;
        }
        length = static_cast<std::uint32_t>(leaf.size());
    }
}

// Leaves nested `depth` deep, each a distinct directory of one leaf entry, the last of one
// tile. Laid out innermost first, so each leaf points to one before it.
inline std::string nestedLeaves(int depth, std::uint32_t& outerOffset, std::uint32_t& outerLength) {
    std::string leaves = pmtiles::writeDirectory({{0, 0, 100, 1}});
    std::uint32_t offset = 0;
    std::uint32_t length = static_cast<std::uint32_t>(leaves.size());
    for (int level = 1; level < depth; ++level) {
        const std::string leaf = pmtiles::writeDirectory({{0, offset, length, 0}});
        offset = static_cast<std::uint32_t>(leaves.size());
        length = static_cast<std::uint32_t>(leaf.size());
        leaves += leaf;
    }
    outerOffset = offset;
    outerLength = length;
    return leaves;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes loop, deep, wraptile, wrapleaf, hugeroot, hugeleaf, bigmeta, bigtile and zoom31
// (.pmtiles) into the folder.
inline void writeHostileArchives(const std::filesystem::path& folder) {
    constexpr std::uint64_t kTop = UINT64_MAX;
    {
        RawArchive loop;
        loop.leaves = selfLoopLeaf(60);
        loop.root = {{0, 0, static_cast<std::uint32_t>(loop.leaves.size()), 0}};
        writeFile(folder / "loop.pmtiles", assemble(loop));
    }
    {
        RawArchive deep;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        deep.leaves = nestedLeaves(6, offset, length);
        deep.root = {{0, offset, length, 0}};
        writeFile(folder / "deep.pmtiles", assemble(deep));
    }
    {
        RawArchive wrapTile;
        wrapTile.root = {{0, kTop - 39, 100, 1}};
        writeFile(folder / "wraptile.pmtiles", assemble(wrapTile));
    }
    {
        RawArchive wrapLeaf;
        wrapLeaf.leaves = std::string(100, 'l');
        wrapLeaf.root = {{0, kTop - 4, 10, 0}};
        writeFile(folder / "wrapleaf.pmtiles", assemble(wrapLeaf));
    }
    {
        RawArchive hugeRoot;
        hugeRoot.root = {{0, 0, 100, 1}};
        writeFile(folder / "hugeroot.pmtiles", assemble(hugeRoot, [](pmtiles::Header& header) {
                      header.rootLength = std::uint64_t{4} << 30;
                  }));
    }
    {
        RawArchive hugeLeaf;
        hugeLeaf.leaves = std::string(100, 'l');
        hugeLeaf.root = {{0, 0, UINT32_MAX, 0}};
        writeFile(folder / "hugeleaf.pmtiles", assemble(hugeLeaf));
    }
    {
        RawArchive bigMeta;
        bigMeta.root = {{0, 0, 100, 1}};
        bigMeta.metadata = R"({"name":")" + std::string(std::size_t{6} << 20, 'm') + R"("})";
        writeFile(folder / "bigmeta.pmtiles", assemble(bigMeta));
    }
    {
        RawArchive bigTile;
        bigTile.tiles = std::string(std::size_t{5} << 20, 't');
        bigTile.root = {{0, 0, static_cast<std::uint32_t>(bigTile.tiles.size()), 1}};
        writeFile(folder / "bigtile.pmtiles", assemble(bigTile));
    }
    {
        // The test archive, its header claiming zooms up to 31.
        const auto path = folder / "zoom31.pmtiles";
        writeTestArchive(path.string(), "");
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        constexpr std::streamoff kMaxZoomByte = 101;
        file.seekp(kMaxZoomByte);
        file.put(static_cast<char>(31));
    }
}

}  // namespace cellspot::regionfetch::testing_support
