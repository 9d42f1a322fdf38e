// Packs a folder of tiles laid out as ZOOM/X/Y (files named by their row, no extension)
// into a PMTiles archive, for the tile benchmark.
//   pack_tiles FOLDER OUTPUT.pmtiles TYPE(mvt|png) [gzip]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "pmtiles/archive_writer.h"

// Walks the folder, reads zoom, column and row from each file's relative path, hands the bytes to
// one ArchiveWriter and writes the archive once the tiles and metadata are in. Any type other than
// mvt is packed as png.
int main(int argc, char** argv) {
    namespace pm = cellspot::pmtiles;
    if (argc < 4) {
        std::cerr << "usage: pack_tiles FOLDER OUTPUT.pmtiles mvt|png [gzip]\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const bool gzipped = argc > 4 && std::string(argv[4]) == "gzip";
    pm::ArchiveWriter writer(std::string(argv[3]) == "mvt" ? pm::TileType::Mvt : pm::TileType::Png,
                             gzipped ? pm::Compression::Gzip : pm::Compression::None);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const auto relative = std::filesystem::relative(entry.path(), folder);
        std::vector<std::string> parts(relative.begin(), relative.end());
        // A tile sits exactly three levels deep, as 12/3400/1700 does. Files at other depths are
        // skipped.
        if (parts.size() != 3) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A part that doesn't start with a number makes stoi or stoul throw, which ends the run.
        // The bytes are compressed here to match the compression the writer was told of above.
        writer.add(std::stoi(parts[0]), static_cast<std::uint32_t>(std::stoul(parts[1])),
                   static_cast<std::uint32_t>(std::stoul(parts[2])),
                   gzipped ? pm::gzip(bytes) : bytes);
    }
    writer.setMetadata(R"({"name":"bench","attribution":"made-up tiles"})");
    const pm::Header header = writer.write(argv[2]);
    std::cout << writer.tileCount() << " tiles, " << header.tileContents << " contents, leaves "
              << header.leafLength << " bytes\n";
    return 0;
}
