/*
 * Runs fetchRegion from start to end against a loopback server whose mode, a part of the address,
 * makes it behave well, slowly, wrongly or with hostility. The suite writes its archives once and
 * shares one server. A test builds a RangeReader for an address, fetches into a fresh folder, and
 * checks the finished archive tile by tile or the failure's text, along with the files left
 * behind. The server's log is shared too, and takeLog empties it as it reads, so a test that
 * counts lines has to empty it first.
 */
#include "regionfetch/region_fetch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <thread>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "pmtiles/archive_reader.h"
#include "regionfetch/fetch_progress.h"
#include "regionfetch/maps_folder.h"
#include "tests/regionfetch/hostile_archives.h"
#include "tests/regionfetch/range_server.h"
#include "tests/regionfetch/test_archive.h"

namespace cellspot::regionfetch {
namespace {

using testing_support::kTestMaxZoom;
using testing_support::RangeServer;
using testing_support::testTile;
using testing_support::writeHostileArchives;

// These two marks go into the password and the query of the addresses made by source(). They are
// odd enough to be searched for in a failure message, where neither may appear.
constexpr const char* kUserSecret = "pw-h1dden";
constexpr const char* kQuerySecret = "tk-h1dden";

// The served files and the server are static, as starting them for each test would be slow and
// they are only read by most tests. What a test writes goes to its own fresh folder.
class RegionFetch : public ::testing::Test {
  protected:
    // The archives are complete before the server starts, so no request can meet a half-written
    // file. The folder has to exist first, as it also holds the server's log.
    static void SetUpTestSuite() {
        served_ = std::filesystem::path(::testing::TempDir()) /
                  ("regionfetch_served-" + std::to_string(::getpid()));
        std::filesystem::remove_all(served_);
        std::filesystem::create_directories(served_);
        testing_support::writeTestArchive((served_ / "planet.pmtiles").string(), "");
        testing_support::writeTestArchive((served_ / "credited.pmtiles").string(),
                                          "© Test Map Makers");
        std::ofstream(served_ / "notes.txt") << "This is not a map.\n";
        // Version 2 gives the tiles other bytes than version 1, so a region put together from both
        // would fail the comparison in expectExactlyTheRegion.
        testing_support::writeTestArchive((served_ / "planet.pmtiles.v2").string(), "", 2);
        writeHostileArchives(served_);
        server_ = std::make_unique<RangeServer>(served_.string(), (served_ / "log").string());
    }
    // Ends the server with the suite instead of leaving it to the destruction of static objects
    // when the process exits.
    static void TearDownTestSuite() { server_.reset(); }

    // The address of a served file with a password and a key in it.
    static SourceAddress source(const std::string& mode, const std::string& file) {
        const std::string base = server_->base();
        const std::string address = "http://map:" + std::string(kUserSecret) + "@" +
                                    base.substr(7) + "/" + mode + "/" + file +
                                    "?token=" + kQuerySecret;
        return std::get<SourceAddress>(parseSourceAddress(address));
    }

    // Leaves the folder missing on purpose: fetchRegion has to make it, which lets a test check
    // the permissions it was given.
    static std::filesystem::path freshFolder(const std::string& name) {
        const auto folder = std::filesystem::path(::testing::TempDir()) /
                            ("regionfetch_" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        return folder;
    }

    // Waits are written to the caller's vector instead of being slept, so retries take no time and
    // a test can see how long the reader wanted to wait. The settings keep the bare pointer, so
    // the vector must outlive the reader that uses them.
    static FetchSettings quickSettings(std::vector<std::chrono::milliseconds>* waits) {
        FetchSettings settings;
        settings.connectSeconds = 5;
        settings.stallSeconds = 5;
        settings.timeLimit = std::chrono::seconds(60);
        settings.sleep = [waits](std::chrono::milliseconds wait) { waits->push_back(wait); };
        return settings;
    }

    // The name and the day are fixed so that the file name and the metadata can be compared
    // exactly. Without a maxZoom the region goes as deep as the source, up to the fetch's own cap.
    static CutRequest requestFor(const Bbox& box, std::optional<int> maxZoom) {
        CutRequest request;
        request.box = box;
        request.maxZoom = maxZoom;
        request.name = "test region";
        request.fetchedDay = "2026-12-14";
        return request;
    }

    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception, so a fetch that failed before making its folder counts as leaving no files. The
    // order of the names is not defined; sort them when there can be several.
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
void expectExactlyTheRegion(const std::filesystem::path& path, const Bbox& box, int maxZoom,
                            int version = 1) {
    const pmtiles::ArchiveReader archive(path.string());
    std::uint64_t expected = 0;
    for (int zoom = 0; zoom <= maxZoom; ++zoom) {
        const TileSpan span = tileSpan(box, zoom);
        for (std::uint32_t x = span.minX; x <= span.maxX; ++x) {
            for (std::uint32_t y = span.minY; y <= span.maxY; ++y) {
                const auto tile = archive.tile(zoom, x, y);
                // An ASSERT in a helper leaves only the helper: the calling test is marked as
                // failed but goes on with its next line.
                ASSERT_TRUE(tile.has_value()) << zoom << "/" << x << "/" << y;
                ASSERT_EQ(*tile, testTile(zoom, x, y, version)) << zoom << "/" << x << "/" << y;
                ++expected;
            }
        }
        // Zoom z has 2^z columns, numbered from 0, so the eastern neighbour is looked up only
        // where there is one. At zoom 3 a box that reaches column 7 is skipped, as 8 < 8 is false.
        if (span.maxX + 1 < (1U << zoom)) {
            EXPECT_FALSE(archive.tile(zoom, span.maxX + 1, span.minY)) << "east of the box";
        }
        // Rows are counted from the north, so row 0 has no neighbour above it, and subtracting 1
        // from the unsigned 0 would wrap around.
        if (span.minY > 0) {
            EXPECT_FALSE(archive.tile(zoom, span.minX, span.minY - 1)) << "north of the box";
        }
    }
    // The neighbour checks look at two sides only. Comparing the totals catches a stray tile
    // anywhere else, because every tile of the box has been found and counted above.
    EXPECT_EQ(archive.header().addressedTiles, expected) << "no tile outside the box";
    EXPECT_EQ(archive.header().maxZoom, maxZoom);
    EXPECT_FALSE(archive.tile(maxZoom + 1, 0, 0)) << "nothing beyond the highest zoom";
    EXPECT_EQ(archive.header().tileType, pmtiles::TileType::Mvt);
    EXPECT_EQ(archive.header().tileCompression, pmtiles::Compression::Gzip);
}

// Whatever way the server delivers the bytes, the result must be the same kind of archive, so all
// rows go through one set of checks: files, tiles, header, metadata and permissions.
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
        // The finished file must be alone: a partial file or a progress record beside it would
        // mean that the fetch had not cleaned up after itself.
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{"test region.pmtiles"});
        expectExactlyTheRegion(done.path, c.box, c.maxZoom.value_or(kTestMaxZoom));

        const pmtiles::ArchiveReader archive(done.path.string());
        EXPECT_NEAR(archive.header().minLon, c.box.west, 1e-6);
        // The source ends at 55 degrees north, so a box reaching further would be clipped there.
        // The rows above all stay below that, and with a northern edge of 45 the minimum is simply
        // 45. The tolerance allows for the header holding degrees as scaled integers.
        EXPECT_NEAR(archive.header().maxLat, std::min(c.box.north, 55.0), 1e-6);
        const auto metadata = nlohmann::json::parse(archive.metadata());
        EXPECT_EQ(metadata["name"], "test region");
        EXPECT_EQ(metadata["fetched"], "2026-12-14");
        EXPECT_EQ(metadata["attribution"], c.attribution);
        EXPECT_EQ(metadata["vector_layers"][0]["id"], "roads") << "the source's metadata kept";
        const std::string shown = metadata["source"];
        // The fetch was given an address with a password and a token, and this one has neither.
        // Equality shows that both were removed before the address was written into the file.
        EXPECT_EQ(shown, server_->address(c.mode, c.file));
        struct stat info {};
        ASSERT_EQ(::stat(done.path.c_str(), &info), 0);
        // The region can be read and written by its owner alone, and the folder below can be
        // opened by its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600U);
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U);
        if (std::string(c.mode) == "limited") {
            // Checked before front(), which must not be called on an empty vector.
            ASSERT_FALSE(waits.empty());
            EXPECT_EQ(waits.front(), std::chrono::seconds(1)) << "the wait the server asked for";
        }
        // Empties the log so that its lines do not run on into the next row or test.
        static_cast<void>(server_->takeLog());
    }
}

TEST_F(RegionFetch, ReadsTheDirectoriesAndTilesInFewRequests) {
    const auto folder = freshFolder("few");
    std::vector<std::chrono::milliseconds> waits;
    RangeReader reader(source("ok", "planet.pmtiles"), quickSettings(&waits));
    // Lines left by an earlier test would spoil the count and the first line compared below.
    static_cast<void>(server_->takeLog());
    const Bbox box{120.0, 30.0, 120.5, 30.5};
    const auto fetched = fetchRegion(reader, folder, 4243, requestFor(box, std::nullopt));
    ASSERT_TRUE(std::holds_alternative<FetchedRegion>(fetched));
    const auto log = server_->takeLog();
    // The reader's own count has to agree with what the server saw; the limits on requests in the
    // other tests rely on that count.
    EXPECT_EQ(log.size(), reader.requests());
    ASSERT_FALSE(log.empty());
    // Both ends of an HTTP range are included, so 0 to 16383 is 16384 bytes, or 16 KiB.
    EXPECT_EQ(log.front(), "ok bytes=0-16383 206 16384") << "the header and root first";
    // One request for the first bytes, one per zoom's leaf at most, a few for the tiles.
    EXPECT_LE(reader.requests(), 1U + kTestMaxZoom + 1 + 8);
}

// Each row pairs a fault with the kind of error and some words of the message a user would see.
// Whatever the fault, the folder must end up empty and the message must not give away the password
// or the token.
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
    // The small limit is 65,536 bytes, which the planet archive exceeds, and the usual one is 16
    // MiB. The limit makes the difference for a server that ignores ranges:
    // CutsEveryTileOfTheRegionByteForByte gets its region from the same mode without this small
    // limit.
    const std::uint64_t small = std::uint64_t{64} << 10;
    const std::uint64_t usual = std::uint64_t{16} << 20;
    // The two stall rows use the same mode, and the shorter limit decides the message: 1 second of
    // stalling against 60 overall gives "stalled", while 30 against 1 gives "time limit".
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
        {"dropalways", "planet.pmtiles", city, usual, 5, 60, CutError::Source, "kept breaking off",
         "a connection cut before any byte, every time"},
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
        // Keeps the number of resumes small, so that a connection that breaks off every time comes
        // to an end within the 8 requests allowed below.
        settings.resumes = 2;
        RangeReader reader(source(c.mode, c.file), settings);
        const auto fetched = fetchRegion(reader, folder, 4244, requestFor(c.box, std::nullopt));
        ASSERT_TRUE(std::holds_alternative<CutFailure>(fetched));
        const CutFailure& failure = std::get<CutFailure>(fetched);
        EXPECT_EQ(failure.kind, c.kind) << failure.message;
        EXPECT_NE(failure.message.find(c.said), std::string::npos) << failure.message;
        // A message may quote the address or the server's answer, so both marks are searched for
        // in the whole text.
        EXPECT_EQ(failure.message.find(kUserSecret), std::string::npos) << failure.message;
        EXPECT_EQ(failure.message.find(kQuerySecret), std::string::npos) << failure.message;
        // These faults leave no part to go on from, unlike the stopped fetch in
        // APartStoppedBySourceIsKeptAndResumed.
        EXPECT_TRUE(filesIn(folder).empty());
        EXPECT_LE(reader.requests(), 8U) << "retries and resumes are bounded";
        static_cast<void>(server_->takeLog());
    }
}

// Runs the same fetch twice with a different answer from the callback, so the answer alone
// accounts for the different outcome.
TEST_F(RegionFetch, ALargeRegionIsFetchedOnlyWhenConfirmed) {
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "declined");
        const auto folder = freshFolder("ask");
        std::vector<std::chrono::milliseconds> waits;
        RangeReader reader(source("ok", "planet.pmtiles"), quickSettings(&waits));
        CutRequest request = requestFor({100, 20, 125, 45}, 6);
        // The limit is far below the size of this area, so the question has to be asked.
        request.askAbove = 1000;
        // Starts at 0, so a value above 1000 later shows both that the callback ran and that the
        // estimate it was given lay above the limit.
        std::uint64_t asked = 0;
        // The callback holds references to locals of this loop, which is fine because fetchRegion
        // returns before they go out of scope.
        request.confirm = [&](const CutEstimate& estimate) {
            asked = estimate.tileBytes;
            return confirmed;
        };
        const auto fetched = fetchRegion(reader, folder, 4245, request);
        EXPECT_GT(asked, 1000U);
        EXPECT_EQ(std::holds_alternative<FetchedRegion>(fetched), confirmed);
        // Declining must leave the folder empty, with no partial file for a later run to pick up.
        EXPECT_EQ(filesIn(folder).size(), confirmed ? 1U : 0U);
        static_cast<void>(server_->takeLog());
    }
}

// Sources that break, drop, redirect or change still give the region whole, from one version.
TEST_F(RegionFetch, ASourceThatMisbehavesStillGivesTheWholeRegion) {
    struct Case {
        const char* mode;
        int version;
        const char* note;
        const char* why;
    };
    const Case cases[] = {
        {"cutalways", 1, "", "every try cut half way: each delivered bytes, so none used a resume"},
        {"drop", 1, "", "a proxy that drops each connection after 16 KiB"},
        {"versioned", 1, "", "ETag and If-Range, the file unchanged"},
        {"changeonce", 2, "changed during the fetch",
         "replaced after the directories were read: read again from the new version"},
        {"redirecthere", 1, "", "a redirect to the source's own host and port"},
    };
    const Bbox box{110.0, 20.0, 125.0, 35.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto folder = freshFolder("misbehaves");
        std::vector<std::chrono::milliseconds> waits;
        FetchSettings settings = quickSettings(&waits);
        // With only two resumes allowed, the rows that cut or drop connections can pass only if
        // tries that brought some bytes do not use up the allowance.
        settings.resumes = 2;
        RangeReader reader(source(c.mode, "planet.pmtiles"), settings);
        const auto fetched = fetchRegion(reader, folder, 4250, requestFor(box, std::nullopt));
        ASSERT_TRUE(std::holds_alternative<FetchedRegion>(fetched))
            << std::get<CutFailure>(fetched).message;
        const auto& done = std::get<FetchedRegion>(fetched);
        // The comparison takes one version for all tiles. In the "changeonce" row that is version
        // 2, so even one tile kept from before the change would fail.
        expectExactlyTheRegion(done.path, box, kTestMaxZoom, c.version);
        // Printing the whole list as one text lets a single search cover every note.
        const std::string notes = ::testing::PrintToString(done.cut.notes);
        EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
        // A note is expected only where something happened that the user should know about; breaks
        // that were repaired by resuming pass without one.
        EXPECT_EQ(done.cut.notes.empty(), std::string(c.note).empty()) << notes;
        static_cast<void>(server_->takeLog());
    }
}

TEST_F(RegionFetch, EveryRequestAfterTheFirstNamesTheVersionItWants) {
    const auto folder = freshFolder("ifrange");
    std::vector<std::chrono::milliseconds> waits;
    RangeReader reader(source("versioned", "planet.pmtiles"), quickSettings(&waits));
    static_cast<void>(server_->takeLog());
    const auto fetched =
        fetchRegion(reader, folder, 4251, requestFor({120.0, 30.0, 120.5, 30.5}, std::nullopt));
    ASSERT_TRUE(std::holds_alternative<FetchedRegion>(fetched));
    // The reader keeps the server's ETag as its version, quotes included, with the word "etag" in
    // front.
    EXPECT_EQ(reader.version(), "etag \"v1\"");
    const auto log = server_->takeLog();
    // Without later requests the loop below would check nothing and still pass.
    ASSERT_GT(log.size(), 2U);
    // Starts at 1 because the first request cannot name a version the reader has not seen yet.
    // With If-Range, a matching version is answered by 206 and the range, another one by 200 and
    // the whole file, so a wrong version would show up here.
    for (std::size_t i = 1; i < log.size(); ++i) {
        EXPECT_NE(log[i].find(" 206 "), std::string::npos) << log[i];
    }
}

// A hostile source ends with a clear message before it costs memory, and nothing is kept.
TEST_F(RegionFetch, AHostileSourceIsRefusedBeforeItCosts) {
    struct Case {
        const char* mode;
        const char* file;
        const char* said;
        std::uint64_t requestsAtMost;
        const char* why;
    };
    // The limit on requests shows when a source was refused. A limit of 1 means that the first
    // answer was enough and nothing more was asked for. In the wrap-around rows the sum of offset
    // and length passes 2^64: 2^64-40 plus 100 would come out as 60, which looks like a place well
    // inside the file.
    const Case cases[] = {
        {"ok", "loop.pmtiles", "more than once (a loop", 3,
         "a leaf whose entries all point back to itself"},
        {"ok", "deep.pmtiles", "deeper than 4", 8, "leaves nested five deep, each distinct"},
        {"ok", "wraptile.pmtiles", "beyond its tile section", 1,
         "a tile at offset 2^64-40: no wrap-around past the check"},
        {"ok", "wrapleaf.pmtiles", "beyond its leaf section", 1, "a leaf whose end wraps around"},
        {"ok", "hugeroot.pmtiles", "beyond the end of the file", 1,
         "a root directory of 4 GiB, refused before it is read"},
        {"ok", "hugeleaf.pmtiles", "beyond its leaf section", 1,
         "a leaf of 4 GiB - 1, refused before it is read"},
        {"ok", "bigmeta.pmtiles", "more than the 4 MiB that map list and serve read", 1,
         "6 MiB of metadata: nothing kept that map list could not read"},
        {"ok", "bigtile.pmtiles", "more than the 4 MiB served", 1,
         "a tile larger than serve serves"},
        {"changing", "planet.pmtiles", "changed again", 6,
         "a new version every request, If-Range ignored"},
        {"redirectaway", "planet.pmtiles", "another scheme, host or port", 1,
         "a redirect to another port"},
    };
    const Bbox box{110.0, 20.0, 125.0, 35.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto folder = freshFolder("hostile");
        std::vector<std::chrono::milliseconds> waits;
        RangeReader reader(source(c.mode, c.file), quickSettings(&waits));
        const auto fetched = fetchRegion(reader, folder, 4252, requestFor(box, std::nullopt));
        ASSERT_TRUE(std::holds_alternative<CutFailure>(fetched));
        const CutFailure& failure = std::get<CutFailure>(fetched);
        // The words searched for name the particular check, so a source refused for some other
        // reason fails the test.
        EXPECT_NE(failure.message.find(c.said), std::string::npos) << failure.message;
        EXPECT_EQ(failure.message.find(kQuerySecret), std::string::npos) << failure.message;
        EXPECT_TRUE(filesIn(folder).empty());
        // A correct message is not enough: a reader that first followed the bad directory and
        // refused later would go over this number.
        EXPECT_LE(reader.requests(), c.requestsAtMost);
        static_cast<void>(server_->takeLog());
    }
}

TEST_F(RegionFetch, ARedirectElsewhereNamesWhereItPointed) {
    const auto folder = freshFolder("redirect");
    std::vector<std::chrono::milliseconds> waits;
    RangeReader reader(source("redirectaway", "planet.pmtiles"), quickSettings(&waits));
    const auto fetched =
        fetchRegion(reader, folder, 4253, requestFor({120.0, 30.0, 120.5, 30.5}, std::nullopt));
    ASSERT_TRUE(std::holds_alternative<CutFailure>(fetched));
    // The port follows the last colon; searching from the front would find the one after "http".
    const std::string port = server_->base().substr(server_->base().rfind(':') + 1);
    // The target differs from the source in its port alone, one higher, which is already enough
    // for the redirect to be refused.
    const std::string elsewhere =
        "http://127.0.0.1:" + std::to_string(std::stoi(port) + 1) + "/ok/planet.pmtiles";
    const std::string& message = std::get<CutFailure>(fetched).message;
    // The user needs to see where the source pointed to judge the redirect or to use that address
    // directly.
    EXPECT_NE(message.find(elsewhere), std::string::npos) << message;
    EXPECT_EQ(message.find("key=x"), std::string::npos) << "the target's query is not shown";
}

// A CA file libcurl will not take (longer than any string option it accepts) must stop the
// read: going on would trust the system's authorities in place of the ones named.
TEST_F(RegionFetch, ARefusedOptionStopsTheReadAndIsNamed) {
    std::vector<std::chrono::milliseconds> waits;
    FetchSettings settings = quickSettings(&waits);
    // One character more than the 8,000,000 that libcurl accepts for a string option, so setting
    // it fails before any connection is made.
    settings.caFile = std::string(8'000'001, 'c');
    RangeReader reader(source("ok", "planet.pmtiles"), settings);
    const FetchOutcome outcome = reader.read(0, 127);
    ASSERT_TRUE(std::holds_alternative<FetchFailure>(outcome)) << "read with the option refused";
    const FetchFailure& failure = std::get<FetchFailure>(outcome);
    // The error has a kind of its own, apart from those of the network, and the message names the
    // option so that the user knows which setting to change.
    EXPECT_EQ(failure.kind, FetchError::Setting);
    EXPECT_NE(failure.message.find("CURLOPT_CAINFO"), std::string::npos) << failure.message;
    EXPECT_EQ(reader.requests(), 0U) << "nothing is sent";
    EXPECT_TRUE(waits.empty()) << "a refused option is not tried again";
}

TEST_F(RegionFetch, AKeyEchoedInAnyCaseIsHidden) {
    struct Case {
        const char* query;
        const char* hidden;
        const char* why;
    };
    // Each query is paired with a form in which the server may send the key back. In the first,
    // %2B, %2F and %3D decode to "+", "/" and "=", so a search for the key as it was typed would
    // miss it.
    const Case cases[] = {
        {"token=Tok%2Ben%2FSecret%3D42XYZ", "tok+en/secret=42xyz", "decoded and lower-cased"},
        {"token=ABCDEF123", "abcdef123", "lower-cased"},
        {"key=Tok+En+Secret99", "tok en secret99", "a '+' read as a space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto folder = freshFolder("echo");
        std::vector<std::chrono::milliseconds> waits;
        // Does not use source(), which would add its own password and token to the query under
        // test.
        const auto address =
            parseSourceAddress(server_->address("echo", "planet.pmtiles") + "?" + c.query);
        RangeReader reader(std::get<SourceAddress>(address), quickSettings(&waits));
        const auto fetched =
            fetchRegion(reader, folder, 4254, requestFor({120.0, 30.0, 120.5, 30.5}, std::nullopt));
        ASSERT_TRUE(std::holds_alternative<CutFailure>(fetched));
        std::string message = std::get<CutFailure>(fetched).message;
        // Shows that the server's answer made it into the message; otherwise the search for the
        // key below would prove nothing.
        EXPECT_NE(message.find("HTTP 400"), std::string::npos) << message;
        // Lowers the message to match the lower-case forms in the table, so an echo in any mix of
        // cases is found. The characters are taken as unsigned because tolower is undefined for
        // negative values, which bytes beyond ASCII can be.
        std::transform(message.begin(), message.end(), message.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        EXPECT_EQ(message.find(c.hidden), std::string::npos) << message;
        static_cast<void>(server_->takeLog());
    }
}

TEST_F(RegionFetch, ZoomsAboveTwentyAreCappedWithANote) {
    const auto folder = freshFolder("zoom31");
    std::vector<std::chrono::milliseconds> waits;
    RangeReader reader(source("ok", "zoom31.pmtiles"), quickSettings(&waits));
    const Bbox box{120.0, 30.0, 120.5, 30.5};
    // No highest zoom is requested, so the cap of 20 has to come from the fetch itself.
    const auto fetched = fetchRegion(reader, folder, 4255, requestFor(box, std::nullopt));
    ASSERT_TRUE(std::holds_alternative<FetchedRegion>(fetched))
        << std::get<CutFailure>(fetched).message;
    const auto& done = std::get<FetchedRegion>(fetched);
    EXPECT_EQ(done.cut.maxZoom, 20);
    // Exactly one note is expected, and the check also guards the index 0 used next.
    ASSERT_EQ(done.cut.notes.size(), 1U);
    EXPECT_NE(done.cut.notes[0].find("zooms up to 31; map get keeps zooms up to 20"),
              std::string::npos)
        << done.cut.notes[0];
}

TEST_F(RegionFetch, TheBoxIsClippedToTheSourcesBounds) {
    const auto folder = freshFolder("clip");
    std::vector<std::chrono::milliseconds> waits;
    RangeReader reader(source("ok", "planet.pmtiles"), quickSettings(&waits));
    // The source covers 70..140 E, 85 S..55 N.
    const auto fetched = fetchRegion(reader, folder, 4256, requestFor({60, 50, 80, 70}, 5));
    ASSERT_TRUE(std::holds_alternative<FetchedRegion>(fetched));
    const auto& done = std::get<FetchedRegion>(fetched);
    // Each edge is the tighter of the two: west 70 instead of 60, north 55 instead of 70, while
    // south 50 and east 80 already lie inside. Whole degrees are exact as floating point numbers,
    // so plain equality works.
    EXPECT_EQ(done.cut.bounds, (Bbox{70, 50, 80, 55}));
    // Expects the tiles of the clipped box, so its count fails if tiles were added for the part
    // that the source does not cover.
    expectExactlyTheRegion(done.path, {70, 50, 80, 55}, 5);
}

// A local file goes through the same RangeReader and fetchRegion as an address, so both the tiles
// and the refusal of a bad archive are checked here as well.
TEST_F(RegionFetch, AFileOnThisMachineIsCutLikeARemoteOne) {
    const auto folder = freshFolder("local");
    std::vector<std::chrono::milliseconds> waits;
    const auto local = localSource((served_ / "planet.pmtiles").string());
    ASSERT_TRUE(std::holds_alternative<SourceAddress>(local));
    RangeReader reader(std::get<SourceAddress>(local), quickSettings(&waits));
    const Bbox box{120.0, 30.0, 121.5, 31.5};
    const auto fetched = fetchRegion(reader, folder, 4257, requestFor(box, std::nullopt));
    ASSERT_TRUE(std::holds_alternative<FetchedRegion>(fetched))
        << std::get<CutFailure>(fetched).message;
    expectExactlyTheRegion(std::get<FetchedRegion>(fetched).path, box, kTestMaxZoom);
    const pmtiles::ArchiveReader archive(std::get<FetchedRegion>(fetched).path.string());
    // The metadata names a local source by its path, just as a remote one is named by its address.
    EXPECT_EQ(nlohmann::json::parse(archive.metadata())["source"],
              (served_ / "planet.pmtiles").string());

    // The checks on directories must not depend on how the bytes arrive: the archive refused over
    // HTTP for its loop is refused from disk too.
    const auto hostile = localSource((served_ / "loop.pmtiles").string());
    RangeReader loopReader(std::get<SourceAddress>(hostile), quickSettings(&waits));
    const auto refused = fetchRegion(loopReader, folder, 4258, requestFor(box, std::nullopt));
    ASSERT_TRUE(std::holds_alternative<CutFailure>(refused));
    EXPECT_NE(std::get<CutFailure>(refused).message.find("a loop"), std::string::npos);

    // A missing file and a folder are turned down by localSource itself, with a text instead of an
    // address, so no reader is ever built for them.
    for (const char* path : {"/nonexistent/china.pmtiles", "/tmp"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(std::holds_alternative<std::string>(localSource(path)));
    }
}

// Bytes of tile ranges the log shows sent (every request but those for the header, root
// and leaves, which start within the first `directoryBytes`).
std::uint64_t tileBytesSent(const std::vector<std::string>& log, std::uint64_t directoryBytes) {
    std::uint64_t bytes = 0;
    for (const std::string& line : log) {
        std::istringstream fields(line);
        std::string mode;
        std::string range;
        int status = 0;
        std::uint64_t sent = 0;
        fields >> mode >> range >> status >> sent;
        // The range field looks like "bytes=0-16383": dropping 6 characters leaves "0-16383", and
        // stoull stops at the dash and gives the start, 0. The status is tested first, so an
        // answer without a range is never parsed, which could throw.
        if (status == 206 && std::stoull(range.substr(6)) >= directoryBytes) {
            bytes += sent;
        }
    }
    return bytes;
}

// A source that stops part way keeps the part; the next map get goes on from it.
TEST_F(RegionFetch, APartStoppedBySourceIsKeptAndResumed) {
    const auto folder = freshFolder("resume");
    const Bbox box{100, 20, 125, 45};
    // While this file exists, the "flaky" mode stops part way. The test creates it for a run that
    // should fail and deletes it to let the source recover.
    const auto broken = served_ / "flaky.broken";
    std::ofstream(broken) << "down\n";
    std::vector<std::chrono::milliseconds> waits;
    CutRequest request = requestFor(box, std::nullopt);
    request.progressEvery = 1;
    {
        // The first reader lives only in this block, so the second run can know nothing but what
        // the first one left on disk.
        RangeReader reader(source("flaky", "planet.pmtiles"), quickSettings(&waits));
        const auto fetched = fetchRegion(reader, folder, 4260, request);
        ASSERT_TRUE(std::holds_alternative<CutFailure>(fetched));
        const CutFailure& failure = std::get<CutFailure>(fetched);
        EXPECT_TRUE(failure.partKept) << failure.message;
        EXPECT_GT(failure.keptBytes, 0U);
        // Sorted because the order of a directory listing is not defined. The names carry no
        // writer's number, so a run with another number, 4261 instead of 4260, can find the part
        // and its record.
        auto files = filesIn(folder);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"test region.pmtiles.part",
                                                   "test region.pmtiles.part.json"}));
    }
    // Also empties the log, so that the sum further down counts the second run alone.
    const auto firstLog = server_->takeLog();
    std::filesystem::remove(broken);
    RangeReader reader(source("flaky", "planet.pmtiles"), quickSettings(&waits));
    const auto fetched = fetchRegion(reader, folder, 4261, request);
    ASSERT_TRUE(std::holds_alternative<FetchedRegion>(fetched))
        << std::get<CutFailure>(fetched).message;
    const auto& done = std::get<FetchedRegion>(fetched);
    EXPECT_GT(done.cut.resumedBytes, 0U);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"test region.pmtiles"});
    expectExactlyTheRegion(done.path, box, kTestMaxZoom);
    const auto secondLog = server_->takeLog();
    // Ranges that start before this offset read the header and the directories, which each run has
    // to read again, so they are left out of the sum.
    const std::uint64_t tileSection =
        pmtiles::ArchiveReader((served_ / "planet.pmtiles").string()).header().tileDataOffset;
    // The estimate is for the whole region. The bytes sent now and the bytes kept from before must
    // fit into it together, so a kept range that was fetched again would push the sum over.
    EXPECT_LE(tileBytesSent(secondLog, tileSection) + done.cut.resumedBytes,
              done.cut.estimate.fetchBytes)
        << "only the rest was fetched";

    // --restart drops a kept part and starts over.
    std::ofstream(broken) << "down\n";
    {
        RangeReader again(source("flaky", "planet.pmtiles"), quickSettings(&waits));
        // The result does not matter here: this run is only meant to stop part way and leave
        // something that a restart has to drop.
        static_cast<void>(fetchRegion(again, folder, 4262, request));
    }
    std::filesystem::remove(broken);
    request.restart = true;
    RangeReader fresh(source("flaky", "planet.pmtiles"), quickSettings(&waits));
    const auto restarted = fetchRegion(fresh, folder, 4263, request);
    ASSERT_TRUE(std::holds_alternative<FetchedRegion>(restarted));
    // Zero although a part was there, so the restart did not build on it.
    EXPECT_EQ(std::get<FetchedRegion>(restarted).cut.resumedBytes, 0U);
    expectExactlyTheRegion(done.path, box, kTestMaxZoom);
    static_cast<void>(server_->takeLog());
}

// kill -9 in the middle of a fetch, then the same map get: only the rest is fetched.
TEST_F(RegionFetch, AKilledFetchGoesOnWhereItStopped) {
    const auto folder = freshFolder("killed");
    const Bbox box{100, 20, 125, 45};
    CutRequest request = requestFor(box, std::nullopt);
    // Has the progress recorded after small steps, so the parent soon sees some and can kill the
    // child well before it is done.
    request.progressEvery = 4096;
    const auto progressFile = folder / "test region.pmtiles.part.json";
    static_cast<void>(server_->takeLog());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit: returning would run the remaining tests a second time,
    // and a normal exit would run the destructors of static objects, among them the one that owns
    // the server the parent still needs.
    if (child == 0) {
        std::vector<std::chrono::milliseconds> waits;
        RangeReader reader(source("slow", "planet.pmtiles"), quickSettings(&waits));
        static_cast<void>(fetchRegion(reader, folder, ::getpid(), request));
        ::_exit(0);
    }
    // Wait for the child to have kept some of the region, then kill it.
    bool kept = false;
    // Gives up after 20,000 rounds of at least 1 ms, so about 20 seconds or more, instead of
    // hanging when the child makes no progress.
    for (int i = 0; i < 20'000 && !kept; ++i) {
        // The polling may start before the child has made the folder or the record; an empty
        // result then simply means that nothing is kept yet.
        const auto progress = readProgress(progressFile);
        kept = progress && progress->doneBytes > 0;
        if (!kept) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The checks come after the kill and the wait, so a failure here leaves no child running. An
    // exit by signal proves that the fetch was really cut off in the middle.
    ASSERT_TRUE(kept) << "the child kept nothing";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child finished before it was killed";
    // Read again because the child may have moved on between the last poll and the kill. Now that
    // it is gone, the record no longer changes.
    const auto progress = readProgress(progressFile);
    ASSERT_TRUE(progress.has_value());
    static_cast<void>(server_->takeLog());

    std::vector<std::chrono::milliseconds> waits;
    RangeReader reader(source("slow", "planet.pmtiles"), quickSettings(&waits));
    const auto fetched = fetchRegion(reader, folder, 4264, request);
    ASSERT_TRUE(std::holds_alternative<FetchedRegion>(fetched))
        << std::get<CutFailure>(fetched).message;
    const auto& done = std::get<FetchedRegion>(fetched);
    // At least the recorded bytes must be used again. More is allowed, since the record may lag
    // behind what was already written.
    EXPECT_GE(done.cut.resumedBytes, progress->doneBytes);
    expectExactlyTheRegion(done.path, box, kTestMaxZoom);
    // The anchor: the same region fetched whole. (The server's log could still take a line
    // from the killed child's last request, so the bytes are counted here.)
    RangeReader whole(source("ok", "planet.pmtiles"), quickSettings(&waits));
    // Uses a folder of its own, so it finds no part and receives every byte. If that were
    // 1,000,000 bytes and 300,000 had been resumed, the second run could have received 700,000 at
    // most.
    const auto anchor = fetchRegion(whole, freshFolder("killed_anchor"), 4265, request);
    ASSERT_TRUE(std::holds_alternative<FetchedRegion>(anchor));
    EXPECT_LE(reader.bytesReceived() + done.cut.resumedBytes, whole.bytesReceived())
        << "the second run fetched only the rest";
    static_cast<void>(server_->takeLog());
}

}  // namespace
}  // namespace cellspot::regionfetch
