/*
 * Builds small MBTiles, PMTiles and plain text files in a temporary folder and checks what the
 * package readers and the map service make of them. The first tests open packages directly and
 * look at tile bytes, row order, metadata limits and refusals. Later ones put a package behind a
 * MapService, call its handle() with hand-made requests and swap the file while the service is in
 * use. The last reads the basemap layers from the data folder, so it needs that folder to have
 * been built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../celldb/temp_dir.h"
#include "basemap/basemap_files.h"
#include "basemap/mbtiles_package.h"
#include "basemap/tile_package.h"
#include "celldb/sqlite.h"
#include "places/place_source.h"
#include "pmtiles/archive_writer.h"
#include "service/map_service.h"

namespace cellspot::basemap {
namespace {

using celldb::testing_support::TempDir;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "tile at 1/1/0";

// A two-tile MBTiles file: zoom 1, column 1, rows 0 and 1 counted from the south.
std::string writePackage(const TempDir& dir) {
    // Rows count from the south here while tile addresses count from the north. At zoom 1 the row
    // is 1 - y, so row 0 answers 1/1/1 and row 1 answers 1/1/0.
    std::string path = dir.file("city.mbtiles");
    celldb::Connection db(path, celldb::Connection::Mode::ReadWriteCreate);
    db.execute(
        "CREATE TABLE metadata (name TEXT, value TEXT);"
        "INSERT INTO metadata VALUES ('name', 'Test city'), ('format', 'png'), ('maxzoom', '1');"
        "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
        "tile_data BLOB);");
    celldb::Statement insert(db, "INSERT INTO tiles VALUES (1, 1, ?, ?)");
    insert.bind(1, std::int64_t{0}).bind(2, std::string_view(kPng)).run();
    // A statement that has run must be reset before new values can be bound for its next run.
    insert.reset();
    // The length 9 covers the two JPEG marker bytes and " a jpeg". The metadata above says png, so
    // this tile shows whether the type comes from the bytes or from the metadata.
    insert.bind(1, std::int64_t{1}).bind(2, std::string_view("\xFF\xD8 a jpeg", 9)).run();
    return path;
}

// A package whose tiles table is a view that computes its tiles, as a hostile one may.
std::string writeHostilePackage(const TempDir& dir, const std::string& name,
                                const std::string& tileData) {
    std::string path = dir.file(name);
    celldb::Connection db(path, celldb::Connection::Mode::ReadWriteCreate);
    // tileData is pasted in as an SQL expression, not bound as a value, so the work it describes
    // happens when the tile is read and not when the view is created. The view offers the four
    // columns of a tiles table with a single row: zoom 1, column 1, row 0.
    db.execute(("CREATE VIEW tiles AS SELECT 1 AS zoom_level, 1 AS tile_column, 0 AS tile_row, " +
                tileData + " AS tile_data;")
                   .c_str());
    return path;
}

// A tile too large, or one that would take minutes to compute, is given up at the package's
// limits and refused with the reason; the limits themselves are the package's to keep.
TEST(TilePackageTest, AHostilePackagesTileIsRefusedNamingTheLimits) {
    const TempDir dir;
    struct Case {
        const char* why;
        std::string tileData;
    };
    // The first expression yields a blob of 100,000,000 zero bytes. The second yields one small
    // number, but only after counting to two billion, so a limit on size alone would not stop it.
    const std::vector<Case> cases = {
        {"a 100 MB tile", "zeroblob(100000000)"},
        {"a tile that takes minutes",
         "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000000) "
         "SELECT count(*) FROM n)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Opened outside the try block: the package itself is expected to open, and only reading
        // its tile may throw.
        const MbtilesPackage package(
            writeHostilePackage(dir, std::string(c.why) + ".mbtiles", c.tileData));
        try {
            (void)package.tile({1, 1, 1});
            ADD_FAILURE() << "the tile was served";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("gave no tile within"), std::string::npos)
                << error.what();
        }
    }
}

// A package's metadata reaches every page: only a few KiB of it, however much it holds.
TEST(TilePackageTest, APageCarriesOnlyAFewKiBOfAPackagesMetadata) {
    const TempDir dir;
    // Each 杭 takes three bytes in UTF-8, so 300 of them make 900 bytes, and a cut at a byte count
    // that is no multiple of three would split a character.
    std::string hangzhou;
    for (int i = 0; i < 300; ++i) {
        hangzhou += "杭";
    }
    // 3800 << 10 is 3,891,200 bytes.
    const std::string huge(std::size_t{3800} << 10, 'a');
    struct Case {
        std::string name;
        std::string attribution;
        std::string shownName;
        std::size_t attributionBytes;
        const char* why;
    };
    // The 29 bytes are 28 characters, with © taking two. The long name keeps 195 bytes, which is
    // 65 whole characters, and the three-byte "…" brings it to 198. Keeping 196 or 197 bytes would
    // leave a broken character at the end.
    const Case cases[] = {
        {"Hangzhou", "© OpenStreetMap contributors", "Hangzhou", 29, "small: kept whole"},
        {hangzhou, huge, hangzhou.substr(0, 195) + "…", kMaxShownAttributionBytes,
         "900 bytes of name and 3.8 MiB of attribution: cut between characters"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.why);
        pmtiles::ArchiveWriter writer(pmtiles::TileType::Png, pmtiles::Compression::None);
        writer.add(0, 0, 0, kPng);
        writer.setMetadata(nlohmann::json{{"name", c.name}, {"attribution", c.attribution}}.dump());
        const std::string path = dir.file("meta" + std::to_string(i) + ".pmtiles");
        (void)writer.write(path);
        const auto package = openTilePackage(path);
        EXPECT_EQ(package->description().name, c.shownName);
        EXPECT_EQ(package->description().attribution.size(), c.attributionBytes);
        // Checked apart from the exact text, so that lowering the limit without changing the
        // expected name shows up here.
        EXPECT_LE(package->description().name.size(), kMaxShownNameBytes);
    }
}

TEST(TilePathTest, ReadsTileAddressesWithinTheirZoom) {
    struct Case {
        const char* path;
        bool valid;
        int zoom = 0;
        long long x = 0;
        long long y = 0;
    };
    // A zoom has 2^zoom columns and rows: 4096 at zoom 12, so 3428 and 1673 fit, but only 0 and 1
    // at zoom 1. An extension after the row is accepted and leaves the numbers as they are.
    const std::vector<Case> cases = {
        {"/tiles/12/3428/1673", true, 12, 3428, 1673},
        {"/tiles/12/3428/1673.png", true, 12, 3428, 1673},
        {"/tiles/0/0/0", true, 0, 0, 0},
        {"/tiles/1/2/0", false},        // x beyond zoom 1's two columns
        {"/tiles/1/0/-1", false},       // negative row
        {"/tiles/31/0/0", false},       // zoom beyond 30
        {"/tiles/1/0", false},          // no row
        {"/tiles/a/0/0", false},        // not a number
        {"/tiles/1/0/0/extra", false},  // trailing parts
        {"/other/1/0/0", false},        // not under /tiles/
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto address = parseTilePath(c.path);
        // Has to be an ASSERT: the lines below dereference the address, which is empty if a valid
        // path was refused.
        ASSERT_EQ(address.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(address->zoom, c.zoom);
            EXPECT_EQ(address->x, c.x);
            EXPECT_EQ(address->y, c.y);
        }
    }
}

TEST(TilePackageTest, ServesTilesCountedFromTheNorth) {
    const TempDir dir;
    const MbtilesPackage package(writePackage(dir));
    EXPECT_EQ(package.name(), "Test city");
    EXPECT_EQ(package.maxZoom(), 1);
    const auto north = package.tile({1, 1, 1});  // TMS row 0
    // y = 1 is the southern row of zoom 1, stored as row 0, where writePackage put the PNG.
    // Without the flip the JPEG would come back.
    ASSERT_TRUE(north.has_value());
    EXPECT_EQ(north->bytes, kPng);
    EXPECT_EQ(north->contentType, "image/png");
    const auto south = package.tile({1, 1, 0});
    ASSERT_TRUE(south.has_value());
    EXPECT_EQ(south->contentType, "image/jpeg") << "the bytes say JPEG whatever the metadata";
    // Column 0 is within zoom 1 but not in the file. A missing tile is an empty optional, not an
    // exception.
    EXPECT_FALSE(package.tile({1, 0, 0}).has_value());
}

TEST(TilePackageTest, RefusesFilesThatAreNotPackages) {
    const TempDir dir;
    const std::string text = dir.write("notes.mbtiles", "just some text, not SQLite at all");
    const std::string empty = dir.file("empty.mbtiles");
    // The connection is a temporary, gone at the end of the statement, so the file is closed
    // before the package opens it. It is a sound SQLite database that merely has no tiles table.
    celldb::Connection(empty, celldb::Connection::Mode::ReadWriteCreate)
        .execute("CREATE TABLE x (y)");
    for (const std::string& path : {text, empty, dir.file("missing.mbtiles")}) {
        SCOPED_TRACE(path);
        try {
            const MbtilesPackage package(path);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            // The message must name the file, so that a user with several packages can tell which
            // one was refused.
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
}

// target and path are the same because these requests have no query string. The port in host is
// only a placeholder where a service has been bound; withPort below replaces it.
web::HttpRequest get(const std::string& path) {
    web::HttpRequest request;
    request.method = "GET";
    request.target = path;
    request.path = path;
    request.host = "127.0.0.1:8437";
    return request;
}

// An absent header gives an empty string, so a test cannot tell it from one that is present but
// empty.
std::string header(const web::HttpResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

TEST(TilePackageTest, TheServiceServesItsTilesAndBasemapLayersAtItsOwnAddress) {
    const TempDir dir;
    service::ServiceConfig config{u"key", dir.file("none.sqlite"),
                                  service::parseTileSource("mbtiles:" + writePackage(dir))};
    service::MapService mapService(std::move(config));
    EXPECT_TRUE(mapService.problems().empty());
    (void)mapService.bind({"127.0.0.1", 0});
    // Takes the request by value and returns the changed copy, with Host naming the port the
    // system picked at bind time. It must therefore be used only after bind().
    const auto withPort = [&mapService](web::HttpRequest request) {
        request.host = "127.0.0.1:" + std::to_string(mapService.port());
        return request;
    };
    const web::HttpResponse tile = mapService.handle(withPort(get("/tiles/1/1/1.png")));
    EXPECT_EQ(tile.status, 200);
    EXPECT_EQ(tile.contentType, "image/png");
    EXPECT_EQ(tile.body, kPng);
    EXPECT_EQ(header(tile, "Cache-Control"), "max-age=3600");
    // Column 0 exists at zoom 1 but the package has no such tile, hence 404. Column 9 in the next
    // check lies beyond the two columns of zoom 1, so the address itself is wrong, hence 400.
    EXPECT_EQ(mapService.handle(withPort(get("/tiles/1/0/0"))).status, 404);
    EXPECT_EQ(mapService.handle(withPort(get("/tiles/1/9/0"))).status, 400);
    const web::HttpResponse layer = mapService.handle(withPort(get("/basemap/provinces.json")));
    EXPECT_EQ(layer.status, 200);
    EXPECT_NE(layer.content().find("浙江省"), std::string::npos);
    // A path that climbs out of the layers' folder is answered as not found.
    EXPECT_EQ(mapService.handle(withPort(get("/basemap/../places.bin"))).status, 404);

    // Another package put in the place of the first is served from then on.
    const std::string next = writeHostilePackage(dir, "next.mbtiles", "X'FFD8'");
    // The new package is finished and closed under another name first. The rename then puts it in
    // place in one step, so the service cannot come upon a half-written file.
    std::filesystem::rename(next, dir.file("city.mbtiles"));
    // The service looks at the file a few times a second: ask until it has seen the change.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    web::HttpResponse replaced = mapService.handle(withPort(get("/tiles/1/1/1.png")));
    // The new tile is the two bytes FF D8. The loop ends as soon as they arrive, or after ten
    // seconds, in which case the checks below fail on the old tile instead of the test hanging.
    while (replaced.body != "\xFF\xD8" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        replaced = mapService.handle(withPort(get("/tiles/1/1/1.png")));
    }
    EXPECT_EQ(replaced.status, 200);
    EXPECT_EQ(replaced.body, "\xFF\xD8");
}

TEST(TilePackageTest, TheServiceSaysWhenItCannotReadThePackage) {
    const TempDir dir;
    const std::string bad = dir.write("bad.mbtiles", "not a database");
    // A package that cannot be read does not make the constructor throw. The service still comes
    // up and lists the trouble in problems().
    service::MapService mapService(
        {u"key", dir.file("none.sqlite"), service::parseTileSource("mbtiles:" + bad)});
    ASSERT_EQ(mapService.problems().size(), 1U);
    EXPECT_NE(mapService.problems().front().find(bad), std::string::npos);
}

TEST(BasemapFilesTest, ReadsEveryLayerTheBuildMade) {
    const BasemapFiles files(places::PlaceSource::dataFolder() + "/basemap");
    EXPECT_TRUE(files.complete());
    // A name that is not among the layers gives a null pointer, so callers must test the result
    // before using it.
    EXPECT_EQ(files.find("roads.json"), nullptr);
    // A missing folder is not an exception either; it shows only through complete().
    EXPECT_FALSE(BasemapFiles("/nonexistent").complete());
}

}  // namespace
}  // namespace cellspot::basemap
