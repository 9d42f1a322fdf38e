#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pmtiles/pmtiles_format.h"

// Builds a PMTiles v3 archive from tiles given in any order: identical tiles are stored
// once, tiles are laid out by tile id (clustered), consecutive ids with the same bytes
// become one run, and the directory is split into leaves when the root would not fit in
// the first 16 KiB. Directories and metadata are gzip-compressed. The tiles are held in
// memory until write(); PlannedArchiveWriter writes the same file without holding them,
// when each tile's length is known before its bytes.
namespace cellspot::pmtiles {

struct Bounds {
    double minLon = -180;
    double minLat = -85.0511287;
    double maxLon = 180;
    double maxLat = 85.0511287;
};

struct Center {
    int zoom = 0;
    double lon = 0;
    double lat = 0;
};

class ArchiveWriter {
  public:
    // Tiles are stored as given: already compressed as tileCompression says.
    ArchiveWriter(TileType tileType, Compression tileCompression);

    // Adds a tile; a later tile at the same address takes the place of the earlier one.
    // Throws std::invalid_argument for an address outside its zoom's grid or empty bytes.
    void add(int zoom, std::uint32_t x, std::uint32_t y, std::string bytes);
    void add(std::uint64_t tileId, std::string bytes);

    // The metadata JSON text ("{}" unless set).
    void setMetadata(std::string json) { metadata_ = std::move(json); }
    // Unless set, the bounds are those of the tiles at their highest zoom and the center is
    // the middle of the bounds at the lowest zoom.
    void setBounds(const Bounds& bounds) { bounds_ = bounds; }
    void setCenter(const Center& center) { center_ = center; }

    [[nodiscard]] std::size_t tileCount() const { return tiles_.size(); }

    // Writes the archive to the path (created or truncated; the caller picks a temporary
    // name and renames) and flushes it to the disk. Returns the header as read back. Throws
    // std::runtime_error naming the path when it cannot be written, or when no tile was
    // added (an archive needs at least one).
    Header write(const std::string& path) const;

    // The root directory may take this much with the header (the first fetch of a reader).
    static constexpr std::size_t kRootBudget = kRootFetchBytes - kHeaderBytes;

  private:
    struct Layout;
    [[nodiscard]] Layout layOut() const;

    TileType tileType_;
    Compression tileCompression_;
    std::string metadata_ = "{}";
    std::optional<Bounds> bounds_;
    std::optional<Center> center_;
    // Each distinct content once, and each tile id with the index of its content.
    std::vector<std::unique_ptr<const std::string>> contents_;
    std::unordered_map<std::string_view, std::size_t> contentIndex_;
    std::map<std::uint64_t, std::size_t> tiles_;
};

}  // namespace cellspot::pmtiles
