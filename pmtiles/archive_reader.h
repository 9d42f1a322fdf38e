#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pmtiles/pmtiles_format.h"
#include "pmtiles/regular_file.h"

// A PMTiles v3 archive in a local file, read tile by tile with pread: any number of threads
// may read tiles at once, and none waits for another's disk read. An archive is outside
// input: every offset, length and size it names is checked, directories may nest only so
// deep, and what one read may cost in memory is bounded.
namespace cellspot::pmtiles {

// Tiles larger than this are refused; a map tile is tens of kilobytes.
inline constexpr std::size_t kMaxTileBytes = 4UL << 20;

struct ReaderLimits {
    std::size_t maxDirectoryBytes = 8UL << 20;  // a directory, compressed or not
    std::size_t maxEntries = 1UL << 20;         // entries in one directory
    std::size_t maxMetadataBytes = 4UL << 20;   // the JSON metadata, decompressed
    std::size_t maxTileBytes = kMaxTileBytes;
    int maxLeafDepth = 4;                       // leaf directories below the root
    std::size_t cachedLeafEntries = 1UL << 20;  // decoded leaf entries kept, all leaves
};

class ArchiveReader {
  public:
    // Opens the file without blocking (a FIFO named here never hangs the caller) and reads
    // its header, root directory and metadata. Throws std::runtime_error naming the path
    // and what is wrong: not a regular file (a FIFO, a folder, a device), not a PMTiles v3
    // archive, sections beyond the end of the file, a directory or metadata that cannot be
    // decompressed or decoded within the limits, a compression this reader lacks.
    explicit ArchiveReader(const std::string& path, ReaderLimits limits = {});
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    ArchiveReader(ArchiveReader&&) = delete;
    ArchiveReader& operator=(ArchiveReader&&) = delete;
    ~ArchiveReader() = default;

    // The tile's bytes as stored (compressed as header().tileCompression says); nullopt when
    // the archive has no such tile or the address lies outside the grid. Throws
    // std::runtime_error naming the file when what leads to the tile is damaged or hostile:
    // a leaf or tile beyond its section or the file, directories nested deeper than
    // maxLeafDepth (a loop), a tile over maxTileBytes, a read that fails or comes up short.
    [[nodiscard]] std::optional<std::string> tile(int zoom, std::uint32_t x, std::uint32_t y) const;
    [[nodiscard]] std::optional<std::string> tile(std::uint64_t tileId) const;

    [[nodiscard]] const Header& header() const { return header_; }
    // The metadata JSON as text, decompressed; "{}" when the archive has none.
    [[nodiscard]] const std::string& metadata() const { return metadata_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    // Directories read and decoded so far (root included), to tell what the caches save.
    [[nodiscard]] std::uint64_t directoriesDecoded() const { return directoriesDecoded_; }

  private:
    using Directory = std::shared_ptr<const std::vector<Entry>>;

    [[nodiscard]] std::string readAt(std::uint64_t offset, std::uint64_t length) const;
    [[nodiscard]] Directory decodeDirectory(std::uint64_t offset, std::uint64_t length,
                                            std::string_view which) const;
    [[nodiscard]] Directory leaf(const Entry& entry) const;
    [[nodiscard]] std::runtime_error damaged(const std::string& what) const;
    void checkSections() const;

    std::string path_;
    ReaderLimits limits_;
    RegularFile file_;
    Header header_;
    Directory root_;
    std::string metadata_;

    // Decoded leaves by their offset in the leaf section, most recently used first. The
    // mutex is held only to look up and insert, never across a read.
    struct CachedLeaf {
        std::uint64_t offset = 0;
        Directory entries;
    };
    mutable std::mutex cacheMutex_;
    mutable std::list<CachedLeaf> recent_;
    mutable std::unordered_map<std::uint64_t, std::list<CachedLeaf>::iterator> cached_;
    mutable std::size_t cachedEntries_ = 0;
    // Leaves found damaged, by offset, with why: a hostile archive costs one decode per
    // damaged leaf, not one per tile asked for under it.
    mutable std::unordered_map<std::uint64_t, std::string> refusedLeaves_;
    mutable std::atomic<std::uint64_t> directoriesDecoded_ = 0;
};

}  // namespace cellspot::pmtiles
