// Tile packages served by the map service: PMTiles archives and vector MBTiles, and how a
// package that changes, turns into a FIFO or is slow to read is handled while serving.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "basemap/tile_package.h"
#include "package_test_support.h"
#include "service/package_tiles.h"

namespace cellspot::basemap {
namespace {

using namespace testing_support;  // NOLINT: the helpers of these tests

// Serves until the test ends; bound to a free loopback port.
struct RunningService {
    // Port 0 lets the system pick a free port. bind() returns a value only when it fails, so an
    // empty result means the port is held.
    explicit RunningService(service::ServiceConfig config) : service(std::move(config)) {
        EXPECT_FALSE(service.bind({"127.0.0.1", 0}).has_value());
    }
    // Calls the handler directly on the caller's thread, with no socket in between, so start()
    // isn't needed. The port is read back from the service because the request's host has to carry
    // the one the system picked.
    web::HttpResponse get(const std::string& path) {
        return service.handle(getRequest(path, service.port()));
    }
    service::MapService service;
};

// The database and the regions folder named here are never created by these tests, which leaves
// the tile package as the part under test. Tests rely on this when they expect no problems, or
// exactly one.
service::ServiceConfig configFor(const TempDir& dir, const std::string& tiles) {
    service::ServiceConfig config{u"key", dir.file("none.sqlite"), service::parseTileSource(tiles)};
    config.regionsFolder = dir.file("no-regions");
    return config;
}

// Each row writes one kind of package and starts a service on it. The tile must come back as the
// bytes that went in before any compression, under the content type of its format.
TEST(PackageServingTest, ServesPmtilesAndVectorMbtilesUncompressedWithTheirType) {
    const TempDir dir;
    struct Case {
        const char* why;
        std::string setting;
        std::string contentType;
        std::string tile;  // 0/0/0 as served
    };
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "png";
    const std::string jpeg = "\xFF\xD8 a jpeg";
    const std::string webp = "RIFF\x10\0\0\0WEBPVP8 ";
    const std::vector<Case> cases = {
        {"gzip MVT archive",
         "pmtiles:" + writeArchive(dir.file("v.pmtiles"), pmtiles::TileType::Mvt,
                                   pmtiles::Compression::Gzip, kVectorTile),
         kVectorTileType, kVectorTile},
        {"plain MVT archive",
         "pmtiles:" + writeArchive(dir.file("p.pmtiles"), pmtiles::TileType::Mvt,
                                   pmtiles::Compression::None, kVectorTile),
         kVectorTileType, kVectorTile},
        {"PNG archive",
         "pmtiles:" + writeArchive(dir.file("png.pmtiles"), pmtiles::TileType::Png,
                                   pmtiles::Compression::None, png),
         "image/png", png},
        {"JPEG archive",
         "pmtiles:" + writeArchive(dir.file("jpg.pmtiles"), pmtiles::TileType::Jpeg,
                                   pmtiles::Compression::None, jpeg),
         "image/jpeg", jpeg},
        {"WebP archive",
         "pmtiles:" + writeArchive(dir.file("webp.pmtiles"), pmtiles::TileType::Webp,
                                   pmtiles::Compression::None, webp),
         "image/webp", webp},
        {"vector MBTiles", "mbtiles:" + writeVectorMbtiles(dir.file("v.mbtiles")), kVectorTileType,
         kVectorTile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RunningService running(configFor(dir, c.setting));
        // An empty list shows that the package was opened; without this check a bad package would
        // show up only as a wrong status below.
        EXPECT_TRUE(running.service.problems().empty());
        const web::HttpResponse tile = running.get("/tiles/0/0/0");
        EXPECT_EQ(tile.status, 200);
        EXPECT_EQ(tile.contentType, c.contentType);
        EXPECT_EQ(tile.body, c.tile);
        // The gzip rows are unpacked before they are sent. A Content-Encoding header left on them
        // would make a client try to unpack plain bytes.
        for (const auto& [name, value] : tile.headers) {
            EXPECT_NE(name, "Content-Encoding") << "tiles go out plain";
        }
        // Zoom 1 has columns 0 and 1. So 1/0/0 is a proper address that none of these packages
        // holds (404), while 1/2/0 lies outside the grid (400).
        EXPECT_EQ(running.get("/tiles/1/0/0").status, 404);
        EXPECT_EQ(running.get("/tiles/1/2/0").status, 400);
    }
}

// A package the service can't use doesn't stop it from being built: the reason goes into
// problems(), and tile requests get an error.
TEST(PackageServingTest, RefusesArchivesWhoseTilesItCannotSend) {
    const TempDir dir;
    for (const auto& [why, type, compression] :
         {std::tuple{"AVIF tiles", pmtiles::TileType::Avif, pmtiles::Compression::None},
          std::tuple{"brotli tiles", pmtiles::TileType::Mvt, pmtiles::Compression::Brotli}}) {
        SCOPED_TRACE(why);
        // The row's label is also the file name, so each row has its own archive. The tile is a
        // mere "x" because refusal must follow from the archive's declared type and compression.
        const std::string path =
            writeArchive(dir.file(std::string(why) + ".pmtiles"), type, compression, "x");
        RunningService running(configFor(dir, "pmtiles:" + path));
        // Must be an ASSERT, as front() on the next line needs an entry.
        ASSERT_EQ(running.service.problems().size(), 1U);
        EXPECT_NE(running.service.problems().front().find(path), std::string::npos);
        // 500 and not 404: the package as a whole is unusable, which is not the same as a tile
        // that isn't in it.
        EXPECT_EQ(running.get("/tiles/0/0/0").status, 500);
    }
}

// Opens the FIFO's other end, so a reader blocked on it goes on (and the test can end).
void releaseFifo(const std::string& fifo) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once when no reader is there, so this
    // call can't hang either. When a reader is waiting the open succeeds, and the close that
    // follows gives that reader an end of file.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
    }
}

// Opening a FIFO for reading normally blocks until a writer comes, and here none does. The service
// has to notice the file's type and report it.
TEST(PackageServingTest, AFifoNamedAsThePackageNeverHangsTheService) {
    const TempDir dir;
    for (const char* prefix : {"mbtiles:", "pmtiles:"}) {
        SCOPED_TRACE(prefix);
        // Both prefixes are seven letters and a colon; taking seven drops the colon, which gives
        // "mbtiles.fifo" and "pmtiles.fifo".
        const std::string fifo = dir.file(std::string(prefix, 7) + ".fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Built on another thread so that the test can stop waiting for it. The locals captured by
        // reference outlive the thread, because the future is destroyed first and its destructor
        // waits for the thread to end.
        auto starting = std::async(std::launch::async, [&] {
            service::MapService mapService(configFor(dir, prefix + fifo));
            return mapService.problems();
        });
        // The FIFO has to be released before FAIL returns from the test. The destructor of a
        // future from std::async waits for its thread, so a blocked constructor would otherwise
        // hang the test as well.
        if (starting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            releaseFifo(fifo);
            FAIL() << "the service hangs on a FIFO";
        }
        const auto problems = starting.get();
        ASSERT_EQ(problems.size(), 1U);
        // The message has to name both the file and what is wrong with it, so that whoever set the
        // path can find the cause.
        EXPECT_NE(problems.front().find(fifo), std::string::npos) << problems.front();
        EXPECT_NE(problems.front().find("FIFO"), std::string::npos) << problems.front();
    }
}

// Asks for the tile until `done` holds of the answer, at most 10 s; each request must come
// back within 10 s (a hung one fails the test).
template <typename Done>
bool askUntil(RunningService& running, const std::string& path, const Done& done,
              const std::string& fifo = {}) {
    // The steady clock keeps the limit right even if the system time is changed during the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        // One thread for each request, so that a request that blocks can be told from a slow one.
        // The loop waits for each answer before asking again, so requests never overlap.
        auto asking = std::async(std::launch::async, [&] { return running.get(path); });
        if (asking.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Callers that pass no FIFO have nothing to release. For the others, the release lets
            // the blocked thread finish before the future's destructor waits for it.
            if (!fifo.empty()) {
                releaseFifo(fifo);
            }
            // ADD_FAILURE and not FAIL, because FAIL returns without a value and this function
            // returns a bool.
            ADD_FAILURE() << "a tile request hangs";
            return false;
        }
        // `done` sees each answer that arrives, so expectations inside it are checked on every
        // request and not just on the last.
        if (done(asking.get())) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Running out of time isn't recorded as a failure here; the caller has to check the result.
    return false;
}

// Swaps the package's file for a FIFO while the service runs. Requests must neither hang nor lose
// the tile, and the problem must be reported.
TEST(PackageServingTest, AFifoPutInThePackagesPlaceIsRefusedAndTheOldPackageServes) {
    const TempDir dir;
    struct Case {
        const char* why;
        std::string setting;
        std::string path;
        std::string tile;
    };
    const std::string archive = writeArchive(dir.file("city.pmtiles"), pmtiles::TileType::Png,
                                             pmtiles::Compression::None, "old tile");
    const std::string mbtiles = writeVectorMbtiles(dir.file("city.mbtiles"));
    const std::vector<Case> cases = {
        {"PMTiles", "pmtiles:" + archive, archive, "old tile"},
        {"MBTiles", "mbtiles:" + mbtiles, mbtiles, kVectorTile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RunningService running(configFor(dir, c.setting));
        // Proves that the real package is open and serving before its file is replaced.
        ASSERT_EQ(running.get("/tiles/0/0/0").body, c.tile);
        const std::string fifo = dir.file("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The rename replaces the package in one step, so the path is never missing. It also frees
        // the name "fifo" for the next row. From here on the FIFO lies at c.path, which is why
        // askUntil gets that path to release.
        std::filesystem::rename(fifo, c.path);
        // The status and body are checked on every answer, before and after the change is noticed.
        // Polling ends once the reported problem names both the FIFO and the path.
        EXPECT_TRUE(askUntil(
            running, "/tiles/0/0/0",
            [&](const web::HttpResponse& response) {
                EXPECT_EQ(response.status, 200);
                EXPECT_EQ(response.body, c.tile) << "the old package goes on serving";
                const auto problem = running.service.tilePackageProblem();
                return problem && problem->find("FIFO") != std::string::npos &&
                       problem->find(c.path) != std::string::npos;
            },
            c.path));
    }
}

// Drives PackageTiles directly, without a service, through three states of one path: a good
// archive, a beginning of another, and that other one complete.
TEST(PackageServingTest, APackageThatCouldNotBeOpenedIsOpenedOnceItIsWhole) {
    const TempDir dir;
    const std::string path = writeArchive(dir.file("city.pmtiles"), pmtiles::TileType::Png,
                                          pmtiles::Compression::None, "first");
    service::PackageTiles tiles(path);
    ASSERT_EQ(tiles.tile({0, 0, 0})->bytes, "first");

    // Another file takes the path, still being written: not yet an archive.
    const std::string whole = writeArchive(dir.file("next.pmtiles"), pmtiles::TileType::Png,
                                           pmtiles::Compression::None, "second");
    // The second archive is read back as raw bytes so that it can be delivered in two pieces, cut
    // at byte 40.
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string partial = dir.write("partial", bytes.substr(0, 40));
    // Renaming puts a different file at the path in one step, so the first archive's file is not
    // written over and can still be read through a handle that is already open.
    std::filesystem::rename(partial, path);
    // One limit for both loops: the time spent waiting for the problem is taken from the time left
    // for the recovery.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!tiles.currentProblem() && std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(tiles.tile({0, 0, 0})->bytes, "first") << "the old package goes on serving";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Checked before the dereference below, since the loop also ends when time runs out.
    ASSERT_TRUE(tiles.currentProblem().has_value());
    EXPECT_NE(tiles.currentProblem()->find("cut short"), std::string::npos)
        << *tiles.currentProblem();

    // The rest of it is written in place: same file, new content.
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes.substr(40);
    // The unnamed stream above is closed at the end of its statement, so all the bytes are written
    // before polling starts. Declared outside the loop so that the last answer can be shown if
    // "second" never comes.
    std::optional<Tile> tile;
    while (std::chrono::steady_clock::now() < until) {
        tile = tiles.tile({0, 0, 0});
        if (tile && tile->bytes == "second") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(tile.has_value());
    EXPECT_EQ(tile->bytes, "second");
    // A successful reopening must also clear the earlier problem, or the service would go on
    // reporting a fault that is gone.
    EXPECT_FALSE(tiles.currentProblem().has_value());
}

// A package whose tile() answers at once, for the test of opening.
class FixedPackage final : public TilePackage {
  public:
    // The bytes are the package's only mark: a test tells which instance answered by what tile()
    // returns, whatever address it asks for.
    explicit FixedPackage(std::string bytes) : bytes_(std::move(bytes)) {}
    [[nodiscard]] std::optional<Tile> tile(const TileAddress&) const override {
        return Tile{"image/png", bytes_};
    }
    [[nodiscard]] const PackageDescription& description() const override { return description_; }

  private:
    std::string bytes_;
    PackageDescription description_;
};

// The opener is passed in, so the test can hold the second opening at a known point. One promise
// reports that this opening has begun, the other lets it finish.
TEST(PackageServingTest, TilesAreServedFromTheOldPackageWhileTheNewOneOpens) {
    const TempDir dir;
    const std::string path = dir.write("city.pmtiles", "one");
    std::promise<void> letOpen;
    std::shared_future<void> mayOpen = letOpen.get_future().share();
    std::promise<void> openingStarted;
    // Atomic because the opener raises it on one thread while others may read it.
    std::atomic<int> opens = 0;
    service::PackageTiles tiles(path,
                                [&](const std::string&) -> std::shared_ptr<const TilePackage> {
                                    // The first call, made by the first tile request, returns at
                                    // once. The second is the reopening that the test holds up.
                                    if (opens++ == 0) {
                                        return std::make_shared<const FixedPackage>("old");
                                    }
                                    // A promise can be fulfilled only once and a second set_value
                                    // throws, so the opener must not run a third time.
                                    openingStarted.set_value();
                                    mayOpen.wait();
                                    return std::make_shared<const FixedPackage>("new");
                                });
    ASSERT_EQ(tiles.tile({0, 0, 0})->bytes, "old");
    // The file grows from 3 to 7 bytes, so the change doesn't show in its time stamp alone.
    std::ofstream(path, std::ios::app) << " two";

    // Requests until one starts opening the changed file; it waits in the opener.
    auto opener = std::async(std::launch::async, [&] {
        // The count goes up before the opener waits, so the request that starts the reopening
        // stays inside it, and the loop ends when that request returns.
        while (opens < 2) {
            (void)tiles.tile({0, 0, 0});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ASSERT_EQ(openingStarted.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    auto other = std::async(std::launch::async, [&] { return tiles.tile({0, 0, 0}); });
    // The outcome is only stored here. An ASSERT before letOpen is set would leave the test with
    // the opener still waiting, and the destructor of its future would never return.
    const bool answered = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    letOpen.set_value();
    ASSERT_TRUE(answered) << "a request waits for another's open";
    EXPECT_EQ(other.get()->bytes, "old");
    // Waits until the held request is finished, so the new package is in place before the next
    // line asks for it.
    opener.get();
    EXPECT_EQ(tiles.tile({0, 0, 0})->bytes, "new");
}

// A package whose tile takes the longest a read may take.
std::string writeSlowPackage(const TempDir& dir) {
    const std::string path = dir.file("slow.mbtiles");
    celldb::Connection db(path, celldb::Connection::Mode::ReadWriteCreate);
    // A view takes the place of the usual table, and reading tile_data makes SQLite count to two
    // billion. MBTiles numbers rows from the south, so row 0 at zoom 1 is row 2 - 1 - 0 = 1 from
    // the north: the tile asked for as /tiles/1/1/1.
    db.execute(
        "CREATE VIEW tiles AS SELECT 1 AS zoom_level, 1 AS tile_column, 0 AS tile_row, "
        "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000000) "
        "SELECT count(*) FROM n) AS tile_data;");
    return path;
}

// Uses real connections and start(), unlike the tests that call the handler directly, because the
// queueing of requests is what matters here.
TEST(PackageServingTest, SlowTileReadsNeverHoldUpGeolocation) {
    const TempDir dir;
    service::ServiceConfig config = configFor(dir, "mbtiles:" + writeSlowPackage(dir));
    config.limits.laneThreads = 1;
    // The capacity counts the request being worked on as well as those waiting: one running and
    // one waiting make 2.
    config.limits.laneCapacity = 2;
    service::MapService mapService(std::move(config));
    ASSERT_FALSE(mapService.bind({"127.0.0.1", 0}).has_value());
    mapService.start();
    const int port = mapService.port();

    // Two slow tiles fill a lane of one thread and one waiting place.
    std::vector<std::future<int>> tiles;
    for (int i = 0; i < 2; ++i) {
        tiles.push_back(std::async(std::launch::async, [port] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(10, 0);
            const auto result = client.Get("/tiles/1/1/1");
            // -1 stands for no answer at all, such as a read timeout, and can't be mistaken for an
            // HTTP status.
            return result ? result->status : -1;
        }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the tiles are asked first
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    const auto located = client.Post("/v1/geolocate", "{}", "application/json");
    ASSERT_TRUE(located);
    // With no database to search, the answer may well be an error. What counts is that it isn't a
    // refusal for lack of room, by status or by wording.
    EXPECT_NE(located->status, 503) << located->body;
    EXPECT_EQ(located->body.find("busy"), std::string::npos) << located->body;
    // Both tiles are collected before stop(), so neither is cut off by the shutdown and the 500
    // comes from the read limit.
    for (auto& tile : tiles) {
        EXPECT_EQ(tile.get(), 500) << "the slow tile is refused after its time";
    }
    mapService.stop();
}

// Only the setting's text is parsed, so the file need not exist. The second setting pairs the
// mbtiles prefix with a .pmtiles name: the prefix is removed and the path kept as written.
TEST(PackageServingTest, PmtilesAndMbtilesPrefixesNameLocalPackages) {
    for (const char* setting : {"pmtiles:/data/city.pmtiles", "mbtiles:/data/city.pmtiles"}) {
        SCOPED_TRACE(setting);
        const service::TileSource source = service::parseTileSource(setting);
        EXPECT_EQ(source.packagePath, "/data/city.pmtiles");
        // The page is given the service's own tile address, not the path of the file on disk.
        EXPECT_EQ(source.url, "/tiles/{z}/{x}/{y}");
        EXPECT_FALSE(source.online());
        EXPECT_TRUE(source.shownFirst);
    }
}

}  // namespace
}  // namespace cellspot::basemap
