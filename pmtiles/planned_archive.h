#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pmtiles/archive_writer.h"
#include "pmtiles/output_file.h"
#include "pmtiles/pmtiles_format.h"

// A PMTiles v3 archive written while its tiles arrive: which ids show which content, and
// each content's length, are known first, so the header, directories and metadata are
// written at once and each tile's bytes go straight to their place in the file. Memory
// holds the plan and a write buffer, never the tiles. The layout is that of ArchiveWriter:
// contents stored once, in the order of the first id that shows them, consecutive ids
// with the same content one run.
namespace cellspot::pmtiles {

// Ids tileId to tileId + runLength - 1 show content `content`.
struct PlannedTile {
    std::uint64_t tileId = 0;
    std::uint32_t runLength = 1;
    std::size_t content = 0;
};

struct ArchivePlan {
    TileType tileType = TileType::Unknown;
    Compression tileCompression = Compression::None;  // the tiles' bytes are stored as given
    std::vector<PlannedTile> tiles;                   // in any order
    std::vector<std::uint32_t> contentLengths;        // of each content, in bytes
    std::string metadata = "{}";                      // JSON text
    Bounds bounds;
    Center center;
};

class PlannedArchiveWriter {
  public:
    // Lays the archive out and writes all but the tiles' bytes to the path, created (or
    // truncated) with mode 0600; a bad plan is refused before the file is touched. Throws
    // std::invalid_argument for a plan without tiles, with
    // ids beyond zoom 31 or shown twice, an empty run, a content that is empty, not listed
    // or shown by no id; std::runtime_error naming the path when it cannot be written.
    PlannedArchiveWriter(const std::string& path, ArchivePlan plan);
    // Goes on with a file an earlier writer of the same plan left: contents 0 to
    // contentsWritten - 1 are taken as in place, and the file is written over, not truncated.
    PlannedArchiveWriter(const std::string& path, ArchivePlan plan, std::size_t contentsWritten);

    // Bytes of a content, starting `at` bytes into it; each byte is given once. Throws
    // std::out_of_range for bytes beyond the content, std::runtime_error naming the path
    // when they cannot be written (a full disk).
    void write(std::size_t content, std::uint64_t at, std::string_view bytes);

    // Flushes the file to the disk and closes it; returns the header as a reader sees it.
    // Throws std::runtime_error naming the path when a tile byte was never given or the
    // file cannot be flushed.
    Header finish();
    // Puts every byte given so far on the disk (what a later writer may go on from).
    void sync();

    // Writes that follow on from one another are gathered up to this much.
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  private:
    void flush();

    std::string path_;
    Header header_;
    std::vector<std::uint32_t> lengths_;  // of each content
    std::vector<std::uint64_t> offsets_;  // of each content in the tile data
    std::uint64_t given_ = 0;             // tile bytes given so far
    std::string buffer_;                  // bytes for the file at bufferAt_
    std::uint64_t bufferAt_ = 0;
    std::optional<OutputFile> out_;  // opened once the plan is found sound
};

}  // namespace cellspot::pmtiles
