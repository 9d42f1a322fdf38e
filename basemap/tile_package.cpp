/*
 * Reads tile addresses from request paths, opens a package by its leading bytes and picks the form
 * in which a tile goes out. parseTilePath strips the prefix and leaves the checks to
 * parseTileCoordinates, so the grid limits are kept in one place. openTilePackage wraps
 * openByContent to give its runtime errors one common opening phrase. The functions share no
 * mutable state and may be called in any order.
 */
#include "tile_package.h"

#include <unistd.h>

#include <charconv>
#include <stdexcept>

#include "basemap/mbtiles_package.h"
#include "basemap/pmtiles_package.h"
#include "pmtiles/regular_file.h"

namespace cellspot::basemap {
namespace {

constexpr std::string_view kTilesPrefix = "/tiles/";
constexpr int kMaxZoom = 30;

// The whole text must be digits, with an optional leading minus: "12a", " 12", "+12" and values
// beyond long long all give nullopt. Negative numbers do pass, so callers check the sign.
std::optional<long long> wholeNumber(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<TileAddress> parseTilePath(std::string_view path) {
    if (!path.starts_with(kTilesPrefix)) {
        return std::nullopt;
    }
    return parseTileCoordinates(path.substr(kTilesPrefix.size()));
}

std::optional<TileAddress> parseTileCoordinates(std::string_view zxy) {
    const auto firstSlash = zxy.find('/');
    // With no first slash, npos + 1 wraps to 0 and this search is harmless; the test below then
    // refuses the text.
    const auto secondSlash = zxy.find('/', firstSlash + 1);
    if (firstSlash == std::string_view::npos || secondSlash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view yText = zxy.substr(secondSlash + 1);
    // "1673.png" becomes "1673"; without a dot, find gives npos and the text stays whole.
    yText = yText.substr(0, yText.find('.'));
    const auto zoom = wholeNumber(zxy.substr(0, firstSlash));
    const auto x = wholeNumber(zxy.substr(firstSlash + 1, secondSlash - firstSlash - 1));
    const auto y = wholeNumber(yText);
    if (!zoom || !x || !y || *zoom < 0 || *zoom > kMaxZoom) {
        return std::nullopt;
    }
    // The zoom is checked before this shift, which keeps it in range. Zoom 12 gives 4096, so x and
    // y run from 0 to 4095.
    const long long size = 1LL << *zoom;
    if (*x < 0 || *x >= size || *y < 0 || *y >= size) {
        return std::nullopt;
    }
    return TileAddress{static_cast<int>(*zoom), *x, *y};
}

namespace {

std::shared_ptr<const TilePackage> openByContent(const std::string& path) {
    std::string start(16, '\0');
    {
        const pmtiles::RegularFile file(path);
        const ssize_t got = ::pread(file.descriptor(), start.data(), start.size(), 0);
        // A failed read leaves an empty start, which matches neither signature and ends in the
        // throw below.
        start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    if (start.starts_with("PMTiles")) {
        return std::make_shared<const PmtilesPackage>(path);
    }
    // The length is given so that the signature's closing NUL counts as its 16th byte.
    if (start.starts_with(std::string_view("SQLite format 3\0", 16))) {
        return std::make_shared<const MbtilesPackage>(path);
    }
    throw std::runtime_error(path + " is neither MBTiles (SQLite) nor a PMTiles archive");
}

}  // namespace

std::shared_ptr<const TilePackage> openTilePackage(const std::string& path) {
    constexpr std::string_view kCannotRead = "the tile package cannot be read: ";
    try {
        return openByContent(path);
    } catch (const std::runtime_error& error) {
        const std::string_view why = error.what();
        // The phrase is added only where it is not there yet, so a message never carries it twice.
        throw std::runtime_error(why.starts_with(kCannotRead)
                                     ? std::string(why)
                                     : std::string(kCannotRead) + std::string(why));
    }
}

std::optional<Tile> tileIn(const TilePackage& package, const TileAddress& address,
                           TileCoding coding) {
    return coding == TileCoding::GzipAccepted ? package.storedTile(address) : package.tile(address);
}

std::string plainTileBytes(std::string bytes, const std::string& from) {
    if (!pmtiles::looksGzipped(bytes)) {
        return bytes;
    }
    auto plain = pmtiles::gunzip(bytes, pmtiles::kMaxTileBytes);
    if (!plain) {
        throw std::runtime_error("a tile of " + from + " is not sound gzip within " +
                                 std::to_string(pmtiles::kMaxTileBytes >> 20) + " MiB");
    }
    return std::move(*plain);
}

std::string shownText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return std::string(text);
    }
    const std::string_view mark = "…";
    // With limit 10 and three-byte characters, the mark leaves 7 bytes; byte 7 is inside a
    // character, so the cut moves back to 6 and the result takes 9 bytes.
    std::size_t cut = limit > mark.size() ? limit - mark.size() : 0;
    // Back to the start of a character: never half of one.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + std::string(mark);
}

}  // namespace cellspot::basemap
