/*
 * Builds the small packages that the tests serve and the requests that ask for their tiles. Both
 * writers return the path they were given, so a test can join the call straight onto a "pmtiles:"
 * or "mbtiles:" setting. Requests are made in memory for the service's handler.
 */
#pragma once

#include <string>

#include "../celldb/temp_dir.h"
#include "celldb/sqlite.h"
#include "pmtiles/archive_writer.h"
#include "service/map_service.h"
#include "web/http_message.h"

// Small tile packages and requests for the tests of packages and regions.
namespace cellspot::basemap::testing_support {

using celldb::testing_support::TempDir;

inline const std::string kVectorTile = "\x1a\x05water a vector tile";

// A PMTiles archive with tiles 0/0/0 and 1/1/0 (the second the first's bytes + "!").
inline std::string writeArchive(const std::string& path, pmtiles::TileType type,
                                pmtiles::Compression compression, const std::string& tile,
                                const std::string& metadata = "{}") {
    pmtiles::ArchiveWriter writer(type, compression);
    // The writer is told the compression but is handed finished bytes, so the tiles must be
    // compressed here to match what the archive declares.
    const bool gzipped = compression == pmtiles::Compression::Gzip;
    writer.add(0, 0, 0, gzipped ? pmtiles::gzip(tile) : tile);
    writer.add(1, 1, 0, gzipped ? pmtiles::gzip(tile + "!") : tile + "!");
    writer.setMetadata(metadata);
    (void)writer.write(path);
    return path;
}

// Vector MBTiles, as GDAL writes them: format pbf, gzip-compressed tiles.
inline std::string writeVectorMbtiles(const std::string& path) {
    celldb::Connection db(path, celldb::Connection::Mode::ReadWriteCreate);
    db.execute(
        "CREATE TABLE metadata (name TEXT, value TEXT);"
        "INSERT INTO metadata VALUES ('name', 'Vector city'), ('format', 'pbf'), "
        "('minzoom', '0'), ('maxzoom', '14'), ('bounds', '119.5,29.5,120.5,30.5'), "
        "('attribution', '© OpenStreetMap contributors');"
        "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
        "tile_data BLOB);");
    celldb::Statement insert(db, "INSERT INTO tiles VALUES (0, 0, 0, ?)");
    // The view points into a temporary string that lives until the end of this statement, so run()
    // has to stay in the same expression.
    insert.bind(1, std::string_view(pmtiles::gzip(kVectorTile))).run();
    return path;
}

// "/a?b=1" gives the path "/a" and the query "b=1"; without a question mark the whole target is
// the path.
inline web::HttpRequest getRequest(const std::string& path, int port) {
    web::HttpRequest request;
    request.method = "GET";
    request.target = path;
    request.path = path.substr(0, path.find('?'));
    request.query = path.find('?') == std::string::npos ? "" : path.substr(path.find('?') + 1);
    request.host = "127.0.0.1:" + std::to_string(port);
    return request;
}

}  // namespace cellspot::basemap::testing_support
