// Tiles a package keeps gzipped go out as they are stored to clients that accept gzip and
// uncompressed to the others, and a kept answer never reaches a client of the other kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>

#include "../service/raw_client.h"
#include "basemap/tile_package.h"
#include "package_test_support.h"
#include "pmtiles/gzip_codec.h"

namespace cellspot::basemap {
namespace {

using namespace testing_support;  // NOLINT: the helpers of these tests

// Names are compared exactly, case included, so the tests must spell a header as the service does.
// An absent header gives nullopt, which stays distinct from one sent with an empty value.
std::optional<std::string> header(const web::HttpResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// The body as a client that takes it decodes it.
std::string decoded(const web::HttpResponse& response) {
    const std::string body(response.content());
    // An absent header compares unequal to "gzip" too, so a body without Content-Encoding is
    // handed back untouched.
    if (header(response, "Content-Encoding") != "gzip") {
        return body;
    }
    // A body labelled gzip that does not unpack becomes this text, so the comparison with the tile
    // fails readably instead of throwing here.
    return pmtiles::gunzip(body, 1U << 20).value_or("(not sound gzip)");
}

struct Package {
    const char* why;
    std::string setting;   // CELLSPOT_TILES, or empty for a region
    std::string tilePath;  // where 0/0/0 is asked for
    std::string tile;      // 0/0/0, uncompressed
    // Combined with Client::takesGzip to give the expected encoding; it describes the stored
    // bytes, not the answer.
    bool storedGzipped = false;
};

struct Client {
    const char* why;
    std::string acceptEncoding;
    // Written out by hand for each row rather than worked out from acceptEncoding, so the test
    // does not repeat the service's parsing.
    bool takesGzip = false;
};

// Each package gets one service, and the seven clients ask that same service in turn. Five
// packages make 35 answers, of which 12 are expected as gzip: three packages stored gzipped times
// the four clients that take it.
TEST(TileEncodingTest, GzipTilesGoOutAsStoredOnlyToClientsThatTakeGzip) {
    const TempDir dir;
    const std::string regions = dir.file("regions");
    // The folder has to exist before the package table is built, because the table's last row
    // writes city.pmtiles into it.
    std::filesystem::create_directories(regions);
    // The first eight bytes are the PNG signature, and the "png" after them is filler: enough to
    // tell the type by, not a drawable picture.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "png";
    // Building the table also writes the files. In the region row a comma expression writes the
    // archive for its effect alone and yields an empty string as the setting, since that tile is
    // reached through the regions folder and not through a tile source.
    const std::vector<Package> packages = {
        {"plain MVT archive",
         "pmtiles:" + writeArchive(dir.file("p.pmtiles"), pmtiles::TileType::Mvt,
                                   pmtiles::Compression::None, kVectorTile),
         "/tiles/0/0/0", kVectorTile, false},
        {"gzip MVT archive",
         "pmtiles:" + writeArchive(dir.file("g.pmtiles"), pmtiles::TileType::Mvt,
                                   pmtiles::Compression::Gzip, kVectorTile),
         "/tiles/0/0/0", kVectorTile, true},
        {"PNG archive",
         "pmtiles:" + writeArchive(dir.file("png.pmtiles"), pmtiles::TileType::Png,
                                   pmtiles::Compression::None, png),
         "/tiles/0/0/0", png, false},
        {"vector MBTiles with gzip tiles", "mbtiles:" + writeVectorMbtiles(dir.file("v.mbtiles")),
         "/tiles/0/0/0", kVectorTile, true},
        {"gzip region",
         (writeArchive(regions + "/city.pmtiles", pmtiles::TileType::Mvt,
                       pmtiles::Compression::Gzip, kVectorTile),
          std::string()),
         "/regions/city/0/0/0", kVectorTile, true},
    };
    // Alternating, so that an answer kept for one kind of client is asked for by the other.
    const std::vector<Client> clients = {
        {"a browser", "gzip, deflate, br", true},
        {"no Accept-Encoding", "", false},
        {"gzip by name", "gzip", true},
        {"gzip refused by weight", "gzip;q=0, deflate", false},
        {"the wildcard", "*", true},
        {"gzip refused beside the wildcard", "*, gzip;q=0", false},
        {"a browser again", "gzip, deflate, br", true},
    };
    for (const Package& package : packages) {
        service::ServiceConfig config{u"key", dir.file("none.sqlite"),
                                      service::parseTileSource(package.setting)};
        // Set for each package, though only the region row asks for a path under /regions/.
        config.regionsFolder = regions;
        service::MapService service(std::move(config));
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The
        // service is bound but not started: handle() is called directly, and the port is needed
        // only to build the request.
        ASSERT_FALSE(service.bind({"127.0.0.1", 0}).has_value());
        for (const Client& client : clients) {
            SCOPED_TRACE(std::string(package.why) + ", " + client.why);
            web::HttpRequest request = getRequest(package.tilePath, service.port());
            request.acceptEncoding = client.acceptEncoding;
            const web::HttpResponse response = service.handle(request);
            ASSERT_EQ(response.status, 200) << response.content();
            // Both sides must agree. The gzip MVT archive asked with "gzip;q=0, deflate" gives
            // true && false, so no Content-Encoding is expected and the body must be the plain
            // tile.
            const bool gzipped = package.storedGzipped && client.takesGzip;
            EXPECT_EQ(header(response, "Content-Encoding"),
                      gzipped ? std::optional<std::string>("gzip") : std::nullopt);
            // Expected on uncompressed answers as well: a cache between service and client needs
            // it to keep the two kinds of answer apart, whichever one it stored first.
            EXPECT_EQ(header(response, "Vary"), "Accept-Encoding");
            EXPECT_EQ(decoded(response), package.tile);
            if (gzipped) {
                EXPECT_NE(response.content(), package.tile) << "sent as stored, not unpacked";
            }
        }
    }
}

// The archive's header promises gzip while the tile's bytes are plain. Passing them on would give
// one client a body it cannot unpack, and unpacking them for the other must fail, so both get an
// error.
TEST(TileEncodingTest, AGzipArchivesTileThatIsNoGzipIsRefusedToEveryClient) {
    const TempDir dir;
    pmtiles::ArchiveWriter writer(pmtiles::TileType::Mvt, pmtiles::Compression::Gzip);
    writer.add(0, 0, 0, kVectorTile);  // stored plain in an archive that says gzip
    const std::string path = dir.file("lying.pmtiles");
    (void)writer.write(path);
    service::ServiceConfig config{u"key", dir.file("none.sqlite"),
                                  service::parseTileSource("pmtiles:" + path)};
    // Nothing creates this folder, so the archive is the one source of tiles the test sets up.
    config.regionsFolder = dir.file("no-regions");
    service::MapService service(std::move(config));
    ASSERT_FALSE(service.bind({"127.0.0.1", 0}).has_value());
    for (const char* accept : {"gzip", ""}) {
        SCOPED_TRACE(std::string("Accept-Encoding: ") + accept);
        web::HttpRequest request = getRequest("/tiles/0/0/0", service.port());
        request.acceptEncoding = accept;
        const web::HttpResponse response = service.handle(request);
        EXPECT_EQ(response.status, 500) << "never sent as gzip, nor as a tile";
        // The error's own body is not gzip, so it must not carry the label that the tile would
        // have had.
        EXPECT_EQ(header(response, "Content-Encoding"), std::nullopt);
    }
}

// What the service sends on the wire for a request with this Accept-Encoding line (or none).
std::string tileOverSocket(int port, const std::string& path, const std::string& acceptLine) {
    service::testing_support::RawClient client(port);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns a string.
    EXPECT_TRUE(client.connected());
    // The header text goes in just before "Connection: close", so acceptLine must be empty or end
    // each of its lines with CRLF; otherwise the two headers would run together. Connection: close
    // asks the service to end the connection after this one answer.
    client.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                acceptLine + "Connection: close\r\n\r\n");
    return client.receive();
}

TEST(TileEncodingTest, TheServiceReadsAcceptEncodingFromTheWire) {
    const TempDir dir;
    service::ServiceConfig config{
        u"key", dir.file("none.sqlite"),
        service::parseTileSource("pmtiles:" +
                                 writeArchive(dir.file("g.pmtiles"), pmtiles::TileType::Mvt,
                                              pmtiles::Compression::Gzip, kVectorTile))};
    config.regionsFolder = dir.file("no-regions");
    service::MapService service(std::move(config));
    ASSERT_FALSE(service.bind({"127.0.0.1", 0}).has_value());
    // Needed here because the requests arrive over a socket. It comes after bind(), which settles
    // the port the clients connect to.
    service.start();
    struct Case {
        const char* why;
        std::string lines;
        bool gzipped;
    };
    // In the last case gzip stands only in the second header, so a service that read just the
    // first Accept-Encoding line would answer uncompressed and fail.
    const std::vector<Case> cases = {
        {"one header", "Accept-Encoding: gzip, deflate\r\n", true},
        {"none", "", false},
        {"refused", "Accept-Encoding: gzip;q=0\r\n", false},
        {"two headers", "Accept-Encoding: br\r\nAccept-Encoding: gzip\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string answer = tileOverSocket(service.port(), "/tiles/0/0/0", c.lines);
        // The first blank line ends the headers, and the 4 added below skips its "\r\n\r\n".
        // Searching from the front matters, as a binary body could hold the same four bytes.
        const auto split = answer.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos) << answer;
        const std::string head = answer.substr(0, split);
        const std::string body = answer.substr(split + 4);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
        EXPECT_EQ(head.find("Content-Encoding: gzip") != std::string::npos, c.gzipped) << head;
        // A gzip body that does not unpack becomes an empty string, which then differs from the
        // tile and fails the case.
        EXPECT_EQ(c.gzipped ? pmtiles::gunzip(body, 1U << 20).value_or("") : body, kVectorTile);
    }
    service.stop();
}

}  // namespace
}  // namespace cellspot::basemap
