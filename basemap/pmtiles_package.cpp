/*
 * Serves tiles from a PMTiles archive and fills the same kind of description as other tile
 * packages. The constructor refuses tile types and compressions that cannot be served, so later
 * calls deal only with gzip or no compression. storedTile() fetches the bytes as the archive holds
 * them, and tile() builds on it by unpacking the gzipped ones.
 */
#include "pmtiles_package.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "pmtiles/gzip_codec.h"

namespace cellspot::basemap {
namespace {

std::string contentTypeOf(pmtiles::TileType type) {
    switch (type) {
        case pmtiles::TileType::Mvt:
            return kVectorTileType;
        case pmtiles::TileType::Png:
            return "image/png";
        case pmtiles::TileType::Jpeg:
            return "image/jpeg";
        case pmtiles::TileType::Webp:
            return "image/webp";
        case pmtiles::TileType::Avif:
        // These types end in an empty string, which the constructor turns into an exception naming
        // the type.
        case pmtiles::TileType::Unknown:
            break;
    }
    return {};
}

std::string textMember(const nlohmann::json& metadata, const char* name) {
    const auto found = metadata.find(name);
    // A member that is missing or not a string gives an empty text; calling get() on another type
    // would throw.
    return found != metadata.end() && found->is_string() ? found->get<std::string>()
                                                         : std::string();
}

}  // namespace

// contentType_ is computed from reader_, and members are initialised in the order the class
// declares them, so reader_ must be declared first.
PmtilesPackage::PmtilesPackage(const std::string& path)
    : reader_(path), contentType_(contentTypeOf(reader_.header().tileType)) {
    const pmtiles::Header& header = reader_.header();
    if (contentType_.empty()) {
        throw std::runtime_error("the PMTiles archive " + path + " holds " +
                                 std::string(pmtiles::nameOf(header.tileType)) +
                                 " tiles; the map shows MVT, PNG, JPEG and WebP");
    }
    if (header.tileCompression != pmtiles::Compression::None &&
        header.tileCompression != pmtiles::Compression::Gzip) {
        throw std::runtime_error("the PMTiles archive " + path + " compresses its tiles with " +
                                 std::string(pmtiles::nameOf(header.tileCompression)) +
                                 "; only gzip or none are served");
    }
    // With exceptions switched off, malformed JSON gives a discarded value that is not an object.
    // The archive then still opens, without a name or attribution.
    const nlohmann::json metadata = nlohmann::json::parse(reader_.metadata(), nullptr, false);
    if (metadata.is_object()) {
        description_.name = shownText(textMember(metadata, "name"), kMaxShownNameBytes);
        description_.attribution =
            shownText(textMember(metadata, "attribution"), kMaxShownAttributionBytes);
    }
    description_.format = std::string(pmtiles::nameOf(header.tileType));
    // West, south, east, north: the same order boundsOf gives for MBTiles.
    description_.bounds = {header.minLon, header.minLat, header.maxLon, header.maxLat};
    description_.minZoom = header.minZoom;
    description_.maxZoom = header.maxZoom;
}

std::optional<Tile> PmtilesPackage::storedTile(const TileAddress& address) const {
    auto bytes = reader_.tile(address.zoom, static_cast<std::uint32_t>(address.x),
                              static_cast<std::uint32_t>(address.y));
    if (!bytes) {
        return std::nullopt;
    }
    const bool gzipped = reader_.header().tileCompression == pmtiles::Compression::Gzip;
    // The header speaks for the whole archive, so each tile is checked; otherwise bytes that are
    // not gzip would go out marked as gzip.
    if (gzipped && !pmtiles::looksGzipped(*bytes)) {
        throw std::runtime_error("a tile of the PMTiles archive " + reader_.path() +
                                 " is not gzip, as the archive says its tiles are");
    }
    return Tile{contentType_, std::move(*bytes), gzipped};
}

std::optional<Tile> PmtilesPackage::tile(const TileAddress& address) const {
    auto stored = storedTile(address);
    // A missing tile and one stored without compression need no unpacking and are returned as they
    // are.
    if (!stored || !stored->gzipped) {
        return stored;
    }
    // The limit applies to the unpacked size, as a small gzip stream can expand enormously.
    // Damaged data and data over the limit both end in the exception below.
    auto plain = pmtiles::gunzip(stored->bytes, pmtiles::kMaxTileBytes);
    if (!plain) {
        throw std::runtime_error("a tile of the PMTiles archive " + reader_.path() +
                                 " is not sound gzip within " +
                                 std::to_string(pmtiles::kMaxTileBytes >> 20) + " MiB");
    }
    return Tile{contentType_, std::move(*plain)};
}

}  // namespace cellspot::basemap
