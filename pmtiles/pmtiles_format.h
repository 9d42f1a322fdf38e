#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pmtiles/gzip_codec.h"
#include "pmtiles/tile_id.h"

// The byte layout of a PMTiles v3 archive: the 127-byte header (little-endian fields) and
// the directories of entries that lead from a tile id to its bytes.
namespace cellspot::pmtiles {

enum class Compression : std::uint8_t { Unknown = 0, None = 1, Gzip = 2, Brotli = 3, Zstd = 4 };
enum class TileType : std::uint8_t { Unknown = 0, Mvt = 1, Png = 2, Jpeg = 3, Webp = 4, Avif = 5 };

inline constexpr std::size_t kHeaderBytes = 127;
// Readers may fetch the header and root directory together in this many bytes.
inline constexpr std::size_t kRootFetchBytes = 16'384;

// Every field of the header. Offsets are from the start of the file; a tile entry's offset
// is from tileDataOffset and a leaf entry's from leafOffset.
struct Header {
    std::uint64_t rootOffset = 0;
    std::uint64_t rootLength = 0;
    std::uint64_t metadataOffset = 0;
    std::uint64_t metadataLength = 0;
    std::uint64_t leafOffset = 0;
    std::uint64_t leafLength = 0;
    std::uint64_t tileDataOffset = 0;
    std::uint64_t tileDataLength = 0;
    std::uint64_t addressedTiles = 0;  // 0 when unknown
    std::uint64_t tileEntries = 0;     // 0 when unknown
    std::uint64_t tileContents = 0;    // 0 when unknown
    bool clustered = false;
    Compression internalCompression = Compression::Gzip;
    Compression tileCompression = Compression::None;
    TileType tileType = TileType::Unknown;
    int minZoom = 0;
    int maxZoom = 0;
    // Degrees, stored as whole ten-millionths.
    double minLon = -180;
    double minLat = -85;
    double maxLon = 180;
    double maxLat = 85;
    int centerZoom = 0;
    double centerLon = 0;
    double centerLat = 0;

    bool operator==(const Header&) const = default;
};

// The header at the start of the bytes; the reason when they are too short, lack the
// "PMTiles" magic, are not version 3, or name sections that overlap the header, wrap
// around the 64-bit range, or zooms out of order.
[[nodiscard]] std::variant<Header, std::string> readHeader(std::string_view bytes);
// The 127 bytes of the header. Coordinates are rounded to ten-millionths of a degree.
[[nodiscard]] std::string writeHeader(const Header& header);

// runLength 0: offset and length lead to a leaf directory whose first tile id is tileId.
// Otherwise the tile at offset and length stands for ids tileId to tileId + runLength - 1.
struct Entry {
    std::uint64_t tileId = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t runLength = 0;

    bool operator==(const Entry&) const = default;
};

// The entries of a directory, already decompressed; the reason when the varints run past
// the end or overflow, a length is 0 or beyond 32 bits, ids are not ascending or runs
// overlap, bytes follow the last column, the directory is empty, or it claims more than
// maxEntries entries (checked before anything is allocated).
[[nodiscard]] std::variant<std::vector<Entry>, std::string> readDirectory(
    std::string_view decompressed, std::size_t maxEntries);
// The varint form of the entries, uncompressed (callers compress as the header says).
[[nodiscard]] std::string writeDirectory(const std::vector<Entry>& entries);

// The entry that holds the tile id: a tile entry whose run covers it, or the leaf directory
// that would list it; nullopt when the directory has neither. Entries must be sorted.
[[nodiscard]] std::optional<Entry> findEntry(const std::vector<Entry>& entries,
                                             std::uint64_t tileId);

// Names for reasons and metadata: "gzip", "mvt", "png".
[[nodiscard]] std::string_view nameOf(Compression compression);
[[nodiscard]] std::string_view nameOf(TileType type);

}  // namespace cellspot::pmtiles
