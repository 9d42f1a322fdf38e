#pragma once

#include "basemap/tile_package.h"
#include "pmtiles/archive_reader.h"

// A PMTiles v3 archive served as a tile package: raster (PNG, JPEG, WebP) or vector (MVT)
// tiles, stored plain or gzip-compressed.
namespace cellspot::basemap {

class PmtilesPackage final : public TilePackage {
  public:
    // Throws std::runtime_error naming the path when the archive cannot be read (see
    // pmtiles::ArchiveReader) or holds tiles the service cannot send (AVIF or unknown
    // types, brotli or zstd compression).
    explicit PmtilesPackage(const std::string& path);

    [[nodiscard]] std::optional<Tile> tile(const TileAddress& address) const override;
    // A gzip archive's tile gzipped; throws when its bytes do not start a gzip stream.
    [[nodiscard]] std::optional<Tile> storedTile(const TileAddress& address) const override;
    [[nodiscard]] const PackageDescription& description() const override { return description_; }
    // The archive's metadata JSON text.
    [[nodiscard]] const std::string& metadata() const { return reader_.metadata(); }

  private:
    pmtiles::ArchiveReader reader_;
    PackageDescription description_;
    std::string contentType_;
};

}  // namespace cellspot::basemap
