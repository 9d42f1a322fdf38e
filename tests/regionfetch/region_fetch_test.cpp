#include "regionfetch/region_fetch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "pmtiles/archive_reader.h"
#include "regionfetch/maps_folder.h"
#include "tests/regionfetch/range_server.h"
#include "tests/regionfetch/test_archive.h"

namespace cellspot::regionfetch {
namespace {

using testing_support::kTestMaxZoom;
using testing_support::RangeServer;
using testing_support::testTile;

constexpr const char* kUserSecret = "pw-h1dden";
constexpr const char* kQuerySecret = "tk-h1dden";

class RegionFetch : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        served_ = std::filesystem::path(::testing::TempDir()) / "regionfetch_served";
        std::filesystem::remove_all(served_);
        std::filesystem::create_directories(served_);
        testing_support::writeTestArchive((served_ / "planet.pmtiles").string(), "");
        testing_support::writeTestArchive((served_ / "credited.pmtiles").string(),
                                          "© Test Map Makers");
        std::ofstream(served_ / "notes.txt") << "This is not a map.\n";
        server_ = std::make_unique<RangeServer>(served_.string(), (served_ / "log").string());
    }
    static void TearDownTestSuite() { server_.reset(); }

    // The address of a served file with a password and a key in it.
    static SourceAddress source(const std::string& mode, const std::string& file) {
        const std::string base = server_->base();
        const std::string address = "http://map:" + std::string(kUserSecret) + "@" +
                                    base.substr(7) + "/" + mode + "/" + file +
                                    "?token=" + kQuerySecret;
        return std::get<SourceAddress>(parseSourceAddress(address));
    }

    static std::filesystem::path freshFolder(const std::string& name) {
        const auto folder = std::filesystem::path(::testing::TempDir()) / ("regionfetch_" + name);
        std::filesystem::remove_all(folder);
        return folder;
    }

    static FetchSettings quickSettings(std::vector<std::chrono::milliseconds>* waits) {
        FetchSettings settings;
        settings.connectSeconds = 5;
        settings.stallSeconds = 5;
        settings.timeLimit = std::chrono::seconds(60);
        settings.sleep = [waits](std::chrono::milliseconds wait) { waits->push_back(wait); };
        return settings;
    }

    static CutRequest requestFor(const Bbox& box, std::optional<int> maxZoom) {
        CutRequest request;
        request.box = box;
        request.maxZoom = maxZoom;
        request.name = "test region";
        request.fetchedDay = "2026-12-14";
        return request;
    }

    static std::vector<std::string> filesIn(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(folder, ignored)) {
            names.push_back(item.path().filename().string());
        }
        return names;
    }

    static inline std::filesystem::path served_;
    static inline std::unique_ptr<RangeServer> server_;
};

// Every tile of the box up to maxZoom is there as the source has it, and nothing else.
void expectExactlyTheRegion(const std::filesystem::path& path, const Bbox& box, int maxZoom) {
    const pmtiles::ArchiveReader archive(path.string());
    std::uint64_t expected = 0;
    for (int zoom = 0; zoom <= maxZoom; ++zoom) {
        const TileSpan span = tileSpan(box, zoom);
        for (std::uint32_t x = span.minX; x <= span.maxX; ++x) {
            for (std::uint32_t y = span.minY; y <= span.maxY; ++y) {
                const auto tile = archive.tile(zoom, x, y);
                ASSERT_TRUE(tile.has_value()) << zoom << "/" << x << "/" << y;
                ASSERT_EQ(*tile, testTile(zoom, x, y)) << zoom << "/" << x << "/" << y;
                ++expected;
            }
        }
        if (span.maxX + 1 < (1U << zoom)) {
            EXPECT_FALSE(archive.tile(zoom, span.maxX + 1, span.minY)) << "east of the box";
        }
        if (span.minY > 0) {
            EXPECT_FALSE(archive.tile(zoom, span.minX, span.minY - 1)) << "north of the box";
        }
    }
    EXPECT_EQ(archive.header().addressedTiles, expected) << "no tile outside the box";
    EXPECT_EQ(archive.header().maxZoom, maxZoom);
    EXPECT_FALSE(archive.tile(maxZoom + 1, 0, 0)) << "nothing beyond the highest zoom";
    EXPECT_EQ(archive.header().tileType, pmtiles::TileType::Mvt);
    EXPECT_EQ(archive.header().tileCompression, pmtiles::Compression::Gzip);
}

TEST_F(RegionFetch, CutsEveryTileOfTheRegionByteForByte) {
    struct Case {
        const char* mode;
        const char* file;
        Bbox box;
        std::optional<int> maxZoom;
        const char* attribution;
        const char* why;
    };
    const Case cases[] = {
        {"ok",
         "planet.pmtiles",
         {120.0, 30.0, 120.5, 30.5},
         std::nullopt,
         "© OpenStreetMap contributors",
         "a city, every zoom, the attribution added"},
        {"ok",
         "credited.pmtiles",
         {100, 20, 125, 45},
         5,
         "© Test Map Makers",
         "a large area up to zoom 5, the source's attribution kept"},
        {"ok",
         "planet.pmtiles",
         {120, -80, 135, -60},
         std::nullopt,
         "© OpenStreetMap contributors",
         "a sea of one shared tile"},
        {"norange",
         "planet.pmtiles",
         {120.0, 30.0, 121.5, 31.5},
         std::nullopt,
         "© OpenStreetMap contributors",
         "a small file sent whole, cut here"},
        {"cut",
         "planet.pmtiles",
         {120.0, 30.0, 121.5, 31.5},
         std::nullopt,
         "© OpenStreetMap contributors",
         "every range cut halfway once, resumed"},
        {"limited",
         "planet.pmtiles",
         {120.0, 30.0, 121.5, 31.5},
         6,
         "© OpenStreetMap contributors",
         "a 429 with Retry-After: 1 before each range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto folder = freshFolder("cut");
        std::vector<std::chrono::milliseconds> waits;
        RangeReader reader(source(c.mode, c.file), quickSettings(&waits));
        const auto fetched = fetchRegion(reader, folder, 4242, requestFor(c.box, c.maxZoom));
        ASSERT_TRUE(std::holds_alternative<FetchedRegion>(fetched))
            << std::get<CutFailure>(fetched).message;
        const auto& done = std::get<FetchedRegion>(fetched);
        EXPECT_EQ(done.path, folder / "test region.pmtiles");
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{"test region.pmtiles"});
        expectExactlyTheRegion(done.path, c.box, c.maxZoom.value_or(kTestMaxZoom));

        const pmtiles::ArchiveReader archive(done.path.string());
        EXPECT_NEAR(archive.header().minLon, c.box.west, 1e-6);
        EXPECT_NEAR(archive.header().maxLat, std::min(c.box.north, 55.0), 1e-6);
        const auto metadata = nlohmann::json::parse(archive.metadata());
        EXPECT_EQ(metadata["name"], "test region");
        EXPECT_EQ(metadata["fetched"], "2026-12-14");
        EXPECT_EQ(metadata["attribution"], c.attribution);
        EXPECT_EQ(metadata["vector_layers"][0]["id"], "roads") << "the source's metadata kept";
        const std::string shown = metadata["source"];
        EXPECT_EQ(shown, server_->address(c.mode, c.file));
        struct stat info {};
        ASSERT_EQ(::stat(done.path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600U);
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U);
        if (std::string(c.mode) == "limited") {
            ASSERT_FALSE(waits.empty());
            EXPECT_EQ(waits.front(), std::chrono::seconds(1)) << "the wait the server asked for";
        }
        static_cast<void>(server_->takeLog());
    }
}

TEST_F(RegionFetch, ReadsTheDirectoriesAndTilesInFewRequests) {
    const auto folder = freshFolder("few");
    std::vector<std::chrono::milliseconds> waits;
    RangeReader reader(source("ok", "planet.pmtiles"), quickSettings(&waits));
    static_cast<void>(server_->takeLog());
    const Bbox box{120.0, 30.0, 120.5, 30.5};
    const auto fetched = fetchRegion(reader, folder, 4243, requestFor(box, std::nullopt));
    ASSERT_TRUE(std::holds_alternative<FetchedRegion>(fetched));
    const auto log = server_->takeLog();
    EXPECT_EQ(log.size(), reader.requests());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "ok bytes=0-16383 206 16384") << "the header and root first";
    // One request for the first bytes, one per zoom's leaf at most, a few for the tiles.
    EXPECT_LE(reader.requests(), 1U + kTestMaxZoom + 1 + 8);
}

TEST_F(RegionFetch, AFaultLeavesNothingAndSaysWhatWentWrong) {
    struct Case {
        const char* mode;
        const char* file;
        Bbox box;
        std::uint64_t wholeFileLimit;
        long stallSeconds;
        long timeLimitSeconds;
        CutError kind;
        const char* said;
        const char* why;
    };
    const Bbox city{120.0, 30.0, 120.5, 30.5};
    const std::uint64_t small = std::uint64_t{64} << 10;
    const std::uint64_t usual = std::uint64_t{16} << 20;
    const Case cases[] = {
        {"html", "planet.pmtiles", city, usual, 5, 60, CutError::NotAnArchive, "web page",
         "a login page in place of the archive"},
        {"ok", "notes.txt", city, usual, 5, 60, CutError::NotAnArchive, "This is not a map",
         "a text file"},
        {"missing", "planet.pmtiles", city, usual, 5, 60, CutError::Source, "HTTP 404",
         "no such file"},
        {"forbidden", "planet.pmtiles", city, usual, 5, 60, CutError::Source, "HTTP 403",
         "refused"},
        {"broken", "planet.pmtiles", city, usual, 5, 60, CutError::Source, "4 tries",
         "a server error after every retry"},
        {"limitedlong", "planet.pmtiles", city, usual, 5, 60, CutError::Source, "try again after",
         "429 asking for two hours"},
        {"limiteddate", "planet.pmtiles", city, usual, 5, 60, CutError::Source, "try again after",
         "429 asking for a date three hours ahead"},
        {"limitedhuge", "planet.pmtiles", city, usual, 5, 60, CutError::Source, "try again after",
         "429 asking for more seconds than an integer holds"},
        {"norange", "planet.pmtiles", city, small, 5, 60, CutError::Source, "ignores byte ranges",
         "Range ignored on a file above the limit"},
        {"cutalways", "planet.pmtiles", city, usual, 5, 60, CutError::Source, "kept breaking off",
         "a connection cut every time"},
        {"stall", "planet.pmtiles", city, usual, 1, 60, CutError::Source, "stalled",
         "the low-speed limit"},
        {"stall", "planet.pmtiles", city, usual, 30, 1, CutError::Source, "time limit",
         "the overall time limit"},
        {"ok",
         "planet.pmtiles",
         {5, 45, 10, 50},
         usual,
         5,
         60,
         CutError::Outside,
         "lies outside",
         "a region the source does not cover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto folder = freshFolder("fault");
        std::vector<std::chrono::milliseconds> waits;
        FetchSettings settings = quickSettings(&waits);
        settings.wholeFileLimit = c.wholeFileLimit;
        settings.stallSeconds = c.stallSeconds;
        settings.timeLimit = std::chrono::seconds(c.timeLimitSeconds);
        settings.resumes = 2;
        RangeReader reader(source(c.mode, c.file), settings);
        const auto fetched = fetchRegion(reader, folder, 4244, requestFor(c.box, std::nullopt));
        ASSERT_TRUE(std::holds_alternative<CutFailure>(fetched));
        const CutFailure& failure = std::get<CutFailure>(fetched);
        EXPECT_EQ(failure.kind, c.kind) << failure.message;
        EXPECT_NE(failure.message.find(c.said), std::string::npos) << failure.message;
        EXPECT_EQ(failure.message.find(kUserSecret), std::string::npos) << failure.message;
        EXPECT_EQ(failure.message.find(kQuerySecret), std::string::npos) << failure.message;
        EXPECT_TRUE(filesIn(folder).empty());
        EXPECT_LE(reader.requests(), 8U) << "retries and resumes are bounded";
        static_cast<void>(server_->takeLog());
    }
}

TEST_F(RegionFetch, ALargeRegionIsFetchedOnlyWhenConfirmed) {
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "declined");
        const auto folder = freshFolder("ask");
        std::vector<std::chrono::milliseconds> waits;
        RangeReader reader(source("ok", "planet.pmtiles"), quickSettings(&waits));
        CutRequest request = requestFor({100, 20, 125, 45}, 6);
        request.askAbove = 1000;
        std::uint64_t asked = 0;
        request.confirm = [&](const CutEstimate& estimate) {
            asked = estimate.tileBytes;
            return confirmed;
        };
        const auto fetched = fetchRegion(reader, folder, 4245, request);
        EXPECT_GT(asked, 1000U);
        EXPECT_EQ(std::holds_alternative<FetchedRegion>(fetched), confirmed);
        EXPECT_EQ(filesIn(folder).size(), confirmed ? 1U : 0U);
        static_cast<void>(server_->takeLog());
    }
}

}  // namespace
}  // namespace cellspot::regionfetch
