/*
 * Serves map tiles from an SQLite file through a fixed pool of read-only connections, each with
 * its own prepared query. The constructor opens them all and then reads the package's description
 * through one of them. A request borrows a reader in rawTile, runs the query under a deadline and
 * gives the reader back; only then are the bytes unpacked and typed, or passed on as stored if
 * they are a gzipped vector tile. The mutex guards just the idle list, so queries on different
 * readers run side by side, while the description and content type stay fixed after construction.
 */
#include "mbtiles_package.h"

#include <sqlite3.h>

#include <charconv>
#include <stdexcept>

#include "pmtiles/gzip_codec.h"
#include "pmtiles/regular_file.h"

namespace cellspot::basemap {
namespace {

std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12" passes, while "12 " and an empty text give nullopt.
    // from_chars ignores the locale, so the decimal sign is a point everywhere.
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
    // A WebP file starts with a four-byte RIFF tag and a four-byte length, so its own mark stands
    // at offset 8.
    if (bytes.size() > 12 && bytes.substr(8, 4) == "WEBP") {
        return "image/webp";
    }
    return declared;
}

std::string metadata(const celldb::Connection& connection, const char* name) {
    try {
        celldb::Statement statement(connection, "SELECT value FROM metadata WHERE name = ?");
        statement.bind(1, std::string_view(name));
        // A missing entry gives an empty string, just as a missing table does, so callers have one
        // case to handle.
        return statement.step() ? statement.text(0) : std::string();
    } catch (const celldb::SqliteError&) {
        return {};  // a package without a metadata table still has its tiles
    }
}

// "W,S,E,N" as MBTiles metadata writes bounds; nullopt unless four numbers in order.
std::optional<std::array<double, 4>> boundsOf(std::string_view text) {
    std::array<double, 4> bounds{};
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const auto comma = text.find(',');
        const auto value = number(text.substr(0, comma));
        // The first three numbers must be followed by a comma and the fourth must not, so "1,2,3"
        // and "1,2,3,4,5" both give nullopt.
        if (!value || (i < 3) == (comma == std::string_view::npos)) {
            return std::nullopt;
        }
        bounds[i] = *value;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    // Equal edges pass, but a box written with its west edge greater than its east edge, as across
    // the 180th meridian, counts as having no bounds.
    if (bounds[0] > bounds[2] || bounds[1] > bounds[3]) {
        return std::nullopt;
    }
    return bounds;
}

}  // namespace

MbtilesPackage::MbtilesPackage(const std::string& path) : path_(path) {
    // SQLite opens with a blocking open(): look first that a regular file is there.
    (void)pmtiles::RegularFile(path);
    // Opening every connection now makes an unusable package fail here and not at some later
    // request.
    for (std::size_t i = 0; i < kConnections; ++i) {
        idle_.push_back(openReader());
    }
    const celldb::Connection& connection = idle_.front()->connection;
    const std::string format = metadata(connection, "format");
    // An absent or unknown format counts as png. For images this is only the fallback, since
    // imageType goes by each tile's first bytes.
    description_.format = format == "pbf"                       ? "mvt"
                          : format == "jpg" || format == "jpeg" ? "jpg"
                          : format == "webp"                    ? "webp"
                                                                : "png";
    contentType_ = description_.format == "mvt"    ? kVectorTileType
                   : description_.format == "jpg"  ? "image/jpeg"
                   : description_.format == "webp" ? "image/webp"
                                                   : "image/png";
    description_.name = shownText(metadata(connection, "name"), kMaxShownNameBytes);
    description_.attribution =
        shownText(metadata(connection, "attribution"), kMaxShownAttributionBytes);
    description_.bounds = boundsOf(metadata(connection, "bounds"));
    // A missing or malformed value leaves the description's default in place; a fraction is cut
    // off.
    if (const auto zoom = number(metadata(connection, "minzoom"))) {
        description_.minZoom = static_cast<int>(*zoom);
    }
    if (const auto zoom = number(metadata(connection, "maxzoom"))) {
        description_.maxZoom = static_cast<int>(*zoom);
    }
}

MbtilesPackage::~MbtilesPackage() = default;

std::unique_ptr<MbtilesPackage::Reader> MbtilesPackage::openReader() const {
    try {
        celldb::Connection connection(path_, celldb::Connection::Mode::ReadOnly);
        // Makes SQLite refuse a value longer than kMaxTileBytes with an error, which rawTile
        // reports, instead of loading it.
        sqlite3_limit(connection.handle(), SQLITE_LIMIT_LENGTH, kMaxTileBytes);
        // Separate from the outer try so that a file that opens but has no usable tiles table gets
        // its own message.
        try {
            celldb::Statement select(connection,
                                     "SELECT tile_data FROM tiles WHERE zoom_level = ? AND "
                                     "tile_column = ? AND tile_row = ?");
            // The reader lives on the heap because the progress handler keeps its raw address.
            // Passing the unique_ptr between the pool and a borrower leaves that address
            // unchanged. Reader declares the connection before the statement, so the statement is
            // destroyed first.
            auto reader =
                std::make_unique<Reader>(Reader{std::move(connection), std::move(select), {}});
            constexpr int kStepsBetweenLooks = 1'000;
            sqlite3_progress_handler(reader->connection.handle(), kStepsBetweenLooks,
                                     &MbtilesPackage::pastDeadline, reader.get());
            return reader;
        } catch (const celldb::SqliteError& error) {
            throw std::runtime_error("the tile package " + path_ +
                                     " is not an MBTiles file (no tiles table): " + error.what());
        }
    } catch (const celldb::SqliteError& error) {
        throw std::runtime_error("the tile package cannot be read: " + std::string(error.what()));
    }
}

int MbtilesPackage::pastDeadline(void* reader) {
    // SQLite calls this about every kStepsBetweenLooks steps of its virtual machine, and a nonzero
    // result interrupts the running query.
    return std::chrono::steady_clock::now() > static_cast<Reader*>(reader)->deadline ? 1 : 0;
}

std::unique_ptr<MbtilesPackage::Reader> MbtilesPackage::borrow() const {
    std::unique_lock lock(mutex_);
    // Waits without a time limit until a reader is idle; the predicate also covers spurious
    // wake-ups. A reader that did not come back would shrink the pool for good.
    returned_.wait(lock, [this] { return !idle_.empty(); });
    auto reader = std::move(idle_.back());
    idle_.pop_back();
    return reader;
}

void MbtilesPackage::giveBack(std::unique_ptr<Reader> reader) const {
    {
        const std::lock_guard lock(mutex_);
        idle_.push_back(std::move(reader));
    }
    // One reader came back, so one waiter is enough. Notifying after the lock is released keeps
    // the woken thread from blocking on it at once.
    returned_.notify_one();
}

std::optional<std::string> MbtilesPackage::rawTile(const TileAddress& address) const {
    // Requests count rows from the north, the table from the south: at zoom 3, row 2 becomes 8 - 1
    // - 2 = 5.
    const long long tmsRow = (1LL << address.zoom) - 1 - address.y;
    std::unique_ptr<Reader> reader = borrow();
    celldb::Statement& select = reader->select;
    std::optional<std::string> bytes;
    try {
        select.reset();
        select.bind(1, static_cast<std::int64_t>(address.zoom))
            .bind(2, static_cast<std::int64_t>(address.x))
            .bind(3, static_cast<std::int64_t>(tmsRow));
        // Set after borrow(), so time spent waiting for a reader does not count against the query.
        reader->deadline = std::chrono::steady_clock::now() + kMaxTileTime;
        if (select.step()) {
            bytes = select.blob(0);
        }
        // Ends the read at once; a statement left on its row would hold a read lock on the file
        // while the reader sits idle.
        select.reset();
    } catch (const celldb::SqliteError& error) {
        // The statement is reset and the reader returned before the throw, so a failed query costs
        // the pool nothing. Time and size limits arrive as the same exception type, which is why
        // the message names both.
        select.reset();
        giveBack(std::move(reader));
        throw std::runtime_error("the tile package " + path_ + " gave no tile within " +
                                 std::to_string(kMaxTileTime.count()) + " ms and " +
                                 std::to_string(kMaxTileBytes >> 20) + " MiB (" + error.what() +
                                 ")");
    }
    giveBack(std::move(reader));
    return bytes;
}

Tile MbtilesPackage::plainTile(std::string bytes) const {
    std::string plain = plainTileBytes(std::move(bytes), "the tile package " + path_);
    // The type is taken from the plain bytes, and before they are moved into the result.
    std::string type = imageType(plain, contentType_);
    return Tile{std::move(type), std::move(plain)};
}

std::optional<Tile> MbtilesPackage::tile(const TileAddress& address) const {
    auto bytes = rawTile(address);
    if (!bytes) {
        return std::nullopt;
    }
    return plainTile(std::move(*bytes));
}

std::optional<Tile> MbtilesPackage::storedTile(const TileAddress& address) const {
    auto bytes = rawTile(address);
    if (!bytes) {
        return std::nullopt;
    }
    // Only vector tiles go out gzipped: an image's type is read from its own first bytes.
    if (description_.format == "mvt" && pmtiles::looksGzipped(*bytes)) {
        // The final true tells the caller that the bytes are still gzip.
        return Tile{contentType_, std::move(*bytes), true};
    }
    return plainTile(std::move(*bytes));
}

}  // namespace cellspot::basemap
