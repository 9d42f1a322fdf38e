// What the service dropped of submissions outlives the answers that told the clients: it is
// counted in the database and shown by status, across restarts.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "celldb/cell_database.h"
#include "core/clock.h"
#include "service/map_service.h"
#include "tests/celldb/temp_dir.h"

namespace cellspot::service {
namespace {

using celldb::testing_support::TempDir;

constexpr std::int64_t kTime = 1'700'000'000'000;  // the observations' own time, in ms
// 1'797'296'400 seconds are 20'802 whole days and 3'600 seconds, hence the 01:00 in kMorningShown;
// the two have to change together.
const FixedClock kMorning{std::chrono::system_clock::from_time_t(1'797'296'400)};
const std::string kMorningShown = "2026-12-15 01:00 UTC";

// One item of one LTE tower at the time, its fields as given.
nlohmann::json item(std::int64_t timeMs, double lat = 30.25, const std::string& radio = "lte",
                    int mcc = 460) {
    return {{"timestamp", timeMs},
            {"position", {{"latitude", lat}, {"longitude", 120.15}}},
            {"cellTowers",
             {{{"radioType", radio},
               {"mobileCountryCode", mcc},
               {"mobileNetworkCode", 0},
               {"locationAreaCode", 4321},
               {"cellId", 77001}}}}};
}

// What a client sends wrong, one kind a post, and how many items of it.
struct BadPost {
    // Compared letter for letter with the reason that status shows.
    std::string kind;
    std::vector<nlohmann::json> items;
};

// The order matters: badBodies puts the good item into the first entry, and the test expects the
// first entry's kind to be the most frequent. The counts are 3, 1, 2, 1 and 1, so 8 bad items a
// run. Each call reads the system clock anew, which shifts the future times but neither the kinds
// nor the counts, and those are all the test compares.
std::vector<BadPost> badPosts() {
    const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    constexpr std::int64_t kDayMs = 86'400'000;
    return {
        {"timestamp in seconds, not milliseconds",
         {item(kTime / 1000), item(kTime / 1000 + 1), item(kTime / 1000 + 2)}},
        {"latitude beyond -90 to 90", {item(kTime, 91)}},
        {"time in the future", {item(nowMs + 2 * kDayMs), item(nowMs + 3 * kDayMs)}},
        {"unknown radio type", {item(kTime, 30.25, "x")}},
        {"MCC not 1 to 999", {item(kTime, 30.25, "lte", 1000)}},
    };
}

// Posts each body to a service on the database that then stops; the statuses answered.
std::vector<int> postToAServiceThatStops(const std::string& database,
                                         const std::vector<nlohmann::json>& bodies) {
    ServiceConfig config{u"abcdefg1234", database, parseTileSource("")};
    // With the clock fixed, the first and last times of each kind are known in advance.
    config.clock = &kMorning;
    MapService mapService(std::move(config));
    // bind gives an error or nothing. The empty list returned here differs from any list of
    // expected statuses, so the caller's check fails.
    if (mapService.bind({"127.0.0.1", 0})) {
        return {};
    }
    mapService.start();
    httplib::Client client("127.0.0.1", mapService.port());
    std::vector<int> statuses;
    for (const nlohmann::json& body : bodies) {
        const auto answer = client.Post("/v2/geosubmit", body.dump(), "application/json");
        // 0 stands for no answer at all, which no expected status equals.
        statuses.push_back(answer ? answer->status : 0);
    }
    // On return the client goes first and then the service, so the caller reads a database that
    // this service has finished with.
    return statuses;
}

// Each bad kind in a post of its own, and one good item beside the first.
std::vector<nlohmann::json> badBodies(std::int64_t goodTimeMs) {
    std::vector<nlohmann::json> bodies;
    for (const BadPost& post : badPosts()) {
        bodies.push_back({{"items", post.items}});
    }
    // The first body then holds three bad items and a good one and is answered 200, while the
    // others have nothing to take. The caller passes another time for each run, so the good
    // observation is a new one.
    bodies.front()["items"].push_back(item(goodTimeMs));
    return bodies;
}

struct StatusRun {
    // As pclose gives it: 0 when the program exited with 0, and -1 when it could not be started.
    int status;
    std::string out;
};

// cellspot-cli status on the database, its standard output read whole.
StatusRun status(const std::string& database, bool json) {
    // The single quotes keep a path with spaces in one argument. Standard error is thrown away, so
    // that a message there does not mix with the output to be parsed.
    const std::string command = std::string(CELLSPOT_CLI) + " status --db '" + database + "'" +
                                (json ? " --json" : "") + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, ""};
    }
    std::string out;
    std::array<char, 4096> buffer{};
    // fread gives 0 at the end of the output. The pipe is emptied before pclose waits for the
    // program, which could otherwise block on a full pipe.
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        out.append(buffer.data(), read);
    }
    return {::pclose(pipe), out};
}

nlohmann::json submissionsOf(const std::string& database) {
    const StatusRun run = status(database, true);
    EXPECT_EQ(run.status, 0) << run.out;
    // Parsing without exceptions turns broken output into a value that is no object. The caller
    // then gets null, and its own check fails with a message instead of a throw.
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    return json.is_object() ? json.value("submissions", nlohmann::json()) : nlohmann::json();
}

// Two runs share one database, so the second has to add to the numbers the first one left; each
// expected number is therefore a multiple of runs.
TEST(SubmissionTally, StatusListsWhatWasDroppedByKindAndARestartKeepsIt) {
    const TempDir dir;
    const std::string database = dir.file("cells.sqlite");
    for (std::uint64_t runs = 1; runs <= 2; ++runs) {
        SCOPED_TRACE("after run " + std::to_string(runs));
        const std::vector<int> statuses = postToAServiceThatStops(
            database, badBodies(kTime + static_cast<std::int64_t>(runs) * 1000));
        std::vector<int> expected(badPosts().size(), 400);
        expected.front() = 200;  // the one with a good item
        ASSERT_EQ(statuses, expected);
        const nlohmann::json shown = submissionsOf(database);
        ASSERT_TRUE(shown.is_object()) << shown;
        // Each run takes one good item, so 1 and then 2.
        EXPECT_EQ(shown.value("taken", nlohmann::json()), runs) << shown;
        EXPECT_EQ(shown.value("last_taken", nlohmann::json()), kMorningShown) << shown;
        std::uint64_t dropped = 0;
        const nlohmann::json because = shown.value("dropped_because", nlohmann::json::array());
        // The second run must add to the rows that are there: a new row for a kind already seen
        // would make the list too long.
        ASSERT_EQ(because.size(), badPosts().size()) << shown;
        for (const BadPost& post : badPosts()) {
            SCOPED_TRACE(post.kind);
            // Found by reason, as the list's order is checked for its first entry alone.
            const auto row = std::ranges::find_if(
                because, [&post](const auto& r) { return r.value("reason", "") == post.kind; });
            ASSERT_NE(row, because.end()) << shown;
            // For the times in seconds this is 3 after the first run and 6 after the second.
            EXPECT_EQ(row->value("count", 0U), runs * post.items.size());
            EXPECT_EQ(row->value("first", ""), kMorningShown);
            EXPECT_EQ(row->value("last", ""), kMorningShown);
            dropped += runs * post.items.size();
        }
        // 8 after the first run, 16 after the second.
        EXPECT_EQ(shown.value("dropped", nlohmann::json()), dropped) << shown;
        // The most frequent kind first.
        EXPECT_EQ(because.front().value("reason", ""), "timestamp in seconds, not milliseconds");

        const StatusRun text = status(database, false);
        EXPECT_EQ(text.status, 0);
        // The text stops before the end of the word, so it fits both "1 observation" and "2
        // observations".
        EXPECT_NE(text.out.find("submissions:  " + std::to_string(runs) + " observation"),
                  std::string::npos)
            << text.out;
        EXPECT_NE(text.out.find("  " + std::to_string(3 * runs) +
                                " timestamp in seconds, not milliseconds (last " + kMorningShown),
                  std::string::npos)
            << text.out;
        EXPECT_NE(text.out.find("/v2/geosubmit"), std::string::npos) << text.out;
    }
}

TEST(SubmissionTally, NothingIsShownWhenNothingWasEverDropped) {
    const TempDir dir;
    struct Case {
        std::string why;
        std::string database;
        std::uint64_t taken;
        nlohmann::json lastTaken;
    };
    const std::string fresh = dir.file("fresh.sqlite");
    // A database as an earlier version left it: no tally in it.
    { const auto made = celldb::CellDatabase::openForImport(fresh); }
    const std::string goodOnly = dir.file("good.sqlite");
    // One good item and no drop: the JSON has to count it as taken, while the text stays silent.
    ASSERT_EQ(postToAServiceThatStops(goodOnly, {{{"items", {item(kTime)}}}}),
              std::vector<int>{200});
    // Drops alone make no database, so that lookups still answer from the sample.
    const std::string none = dir.file("none.sqlite");
    ASSERT_EQ(postToAServiceThatStops(none, {{{"items", {item(kTime / 1000)}}}}),
              std::vector<int>{400});
    EXPECT_FALSE(std::filesystem::exists(none));
    const std::vector<Case> cases = {
        {"a database from before the tally", fresh, 0, nullptr},
        {"no database file, only drops", none, 0, nullptr},
        {"only good posts", goodOnly, 1, kMorningShown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const nlohmann::json shown = submissionsOf(c.database);
        // The whole object is compared, so a field too many fails as well. A lastTaken of nullptr
        // becomes JSON null, which is what a database that took nothing has to show.
        EXPECT_EQ(shown, nlohmann::json({{"taken", c.taken},
                                         {"last_taken", c.lastTaken},
                                         {"dropped", 0},
                                         {"dropped_because", nlohmann::json::array()}}));
        const StatusRun text = status(c.database, false);
        EXPECT_EQ(text.status, 0);
        // This holds for the good posts too: the text names submissions once something was
        // dropped, not when something was taken.
        EXPECT_EQ(text.out.find("submissions:"), std::string::npos) << text.out;
    }
}

}  // namespace
}  // namespace cellspot::service
