#include "tile_package.h"

#include <sqlite3.h>

#include <charconv>
#include <stdexcept>

namespace cellspot::basemap {
namespace {

constexpr std::string_view kTilesPrefix = "/tiles/";
constexpr int kMaxZoom = 30;

std::optional<long long> wholeNumber(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The image type from the first bytes: packages do not always say their format.
std::string imageType(std::string_view bytes, const std::string& declared) {
    if (bytes.starts_with("\x89PNG")) {
        return "image/png";
    }
    if (bytes.starts_with("\xFF\xD8")) {
        return "image/jpeg";
    }
    if (bytes.size() > 12 && bytes.substr(8, 4) == "WEBP") {
        return "image/webp";
    }
    return declared;
}

std::string metadata(const celldb::Connection& connection, const char* name) {
    try {
        celldb::Statement statement(connection, "SELECT value FROM metadata WHERE name = ?");
        statement.bind(1, std::string_view(name));
        return statement.step() ? statement.text(0) : std::string();
    } catch (const celldb::SqliteError&) {
        return {};  // a package without a metadata table still has its tiles
    }
}

celldb::Connection openPackage(const std::string& path) {
    try {
        celldb::Connection connection(path, celldb::Connection::Mode::ReadOnly);
        sqlite3_limit(connection.handle(), SQLITE_LIMIT_LENGTH, kMaxTileBytes);
        return connection;
    } catch (const celldb::SqliteError& error) {
        throw std::runtime_error("the tile package cannot be read: " + std::string(error.what()));
    }
}

celldb::Statement tileQuery(const celldb::Connection& connection, const std::string& path) {
    try {
        return celldb::Statement(connection,
                                 "SELECT tile_data FROM tiles WHERE zoom_level = ? AND "
                                 "tile_column = ? AND tile_row = ?");
    } catch (const celldb::SqliteError& error) {
        throw std::runtime_error("the tile package " + path +
                                 " is not an MBTiles file (no tiles table): " + error.what());
    }
}

}  // namespace

std::optional<TileAddress> parseTilePath(std::string_view path) {
    if (!path.starts_with(kTilesPrefix)) {
        return std::nullopt;
    }
    path.remove_prefix(kTilesPrefix.size());
    const auto firstSlash = path.find('/');
    const auto secondSlash = path.find('/', firstSlash + 1);
    if (firstSlash == std::string_view::npos || secondSlash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view yText = path.substr(secondSlash + 1);
    yText = yText.substr(0, yText.find('.'));
    const auto zoom = wholeNumber(path.substr(0, firstSlash));
    const auto x = wholeNumber(path.substr(firstSlash + 1, secondSlash - firstSlash - 1));
    const auto y = wholeNumber(yText);
    if (!zoom || !x || !y || *zoom < 0 || *zoom > kMaxZoom) {
        return std::nullopt;
    }
    const long long size = 1LL << *zoom;
    if (*x < 0 || *x >= size || *y < 0 || *y >= size) {
        return std::nullopt;
    }
    return TileAddress{static_cast<int>(*zoom), *x, *y};
}

TilePackage::TilePackage(const std::string& path)
    : path_(path),
      deadline_(std::chrono::steady_clock::now() + kMaxTileTime),
      connection_(openPackage(path)),
      select_(tileQuery(connection_, path)) {
    constexpr int kStepsBetweenLooks = 1'000;
    sqlite3_progress_handler(connection_.handle(), kStepsBetweenLooks, &TilePackage::pastDeadline,
                             this);
    deadline_ = std::chrono::steady_clock::now() + kMaxTileTime;
    const std::string format = metadata(connection_, "format");
    contentType_ = format == "jpg" || format == "jpeg" ? "image/jpeg"
                   : format == "webp"                  ? "image/webp"
                                                       : "image/png";
    name_ = metadata(connection_, "name");
    if (const auto zoom = wholeNumber(metadata(connection_, "maxzoom"))) {
        maxZoom_ = static_cast<int>(*zoom);
    }
}

int TilePackage::pastDeadline(void* package) {
    return std::chrono::steady_clock::now() > static_cast<TilePackage*>(package)->deadline_ ? 1 : 0;
}

std::optional<Tile> TilePackage::tile(const TileAddress& address) const {
    const long long tmsRow = (1LL << address.zoom) - 1 - address.y;
    const std::lock_guard lock(mutex_);
    select_.reset();
    select_.bind(1, static_cast<std::int64_t>(address.zoom))
        .bind(2, static_cast<std::int64_t>(address.x))
        .bind(3, static_cast<std::int64_t>(tmsRow));
    deadline_ = std::chrono::steady_clock::now() + kMaxTileTime;
    bool found = false;
    try {
        found = select_.step();
    } catch (const celldb::SqliteError& error) {
        select_.reset();
        throw std::runtime_error("the tile package " + path_ + " gave no tile within " +
                                 std::to_string(kMaxTileTime.count()) + " ms and " +
                                 std::to_string(kMaxTileBytes >> 20) + " MiB (" + error.what() +
                                 ")");
    }
    if (!found) {
        return std::nullopt;
    }
    std::string bytes = select_.blob(0);
    std::string type = imageType(bytes, contentType_);
    return Tile{std::move(type), std::move(bytes)};
}

}  // namespace cellspot::basemap
