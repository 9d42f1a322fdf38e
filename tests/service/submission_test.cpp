// Submitted observations: taken only as JSON from this service's own pages or from programs,
// on disk before they are accepted, and stored whatever stops the service meanwhile.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "celldb/sqlite.h"
#include "celldb/writer_lock.h"
#include "service/map_service.h"
#include "service/submission_spool.h"
#include "service/submission_writer.h"
#include "tests/celldb/temp_dir.h"
#include "tests/service/raw_client.h"

namespace cellspot::service {
namespace {

using celldb::testing_support::TempDir;

// The items in one body. Callers step `first` by this number, so that no two of their bodies share
// an observation.
constexpr int kCellsPerSubmission = 20;

// One submission of distinct observations of one cell, numbered from `first`.
std::string geosubmitBody(int first) {
    nlohmann::json body = {{"items", nlohmann::json::array()}};
    // Each number moves the time by a second and the latitude by 0.00001 degrees: item 0 is at
    // 30.25 and item 19 is 19 seconds later at 30.25019. Even number 39'999, the highest used
    // here, stays at a valid latitude of about 30.65.
    for (int i = first; i < first + kCellsPerSubmission; ++i) {
        body["items"].push_back(
            {{"timestamp", 1'700'000'000'000LL + i * 1000LL},
             {"position", {{"latitude", 30.25 + i * 1e-5}, {"longitude", 120.15}, {"accuracy", 8}}},
             {"cellTowers",
              {{{"radioType", "lte"},
                {"mobileCountryCode", 460},
                {"mobileNetworkCode", 0},
                {"locationAreaCode", 4321},
                {"cellId", 77001}}}}});
    }
    return body.dump();
}

// Counts 0 while the file or its table is not there yet, so that a caller can start polling before
// the writer has made them.
std::int64_t storedObservations(const std::string& database) {
    if (!std::filesystem::exists(database)) {
        return 0;
    }
    const celldb::Connection connection(database, celldb::Connection::Mode::ReadOnly);
    // Preparing a count on a missing table would fail, so the schema is asked first.
    celldb::Statement exists(connection, "SELECT 1 FROM sqlite_schema WHERE name = 'observations'");
    if (!exists.step()) {
        return 0;
    }
    celldb::Statement count(connection, "SELECT count(*) FROM observations");
    // count(*) gives exactly one row, even for an empty table, so the result of the step needs no
    // check.
    count.step();
    return count.integer(0);
}

// Waits until the database holds `expected` observations; a guard, not a speed check.
bool waitForStored(const std::string& database, std::int64_t expected) {
    // The steady clock keeps the 60 seconds right even when the system's time is set meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Equal, not at least: a database that holds more than expected waits out the time and
        // gives false.
        if (storedObservations(database) == expected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The members not named here keep their defaults. A test that needs other limits changes the
// result before it moves it into a service.
ServiceConfig configFor(const std::string& database) {
    return {u"abcdefg1234", database, parseTileSource("")};
}

TEST(Submissions, OnlyJsonFromThisServiceOrAProgramIsTaken) {
    const TempDir dir;
    MapService mapService(configFor(dir.file("cells.sqlite")));
    ASSERT_FALSE(mapService.bind({"127.0.0.1", 0}));
    mapService.start();
    // The port is known once bind has chosen it, so the cases that name the service's own origin
    // are built after that.
    const std::string self = "http://127.0.0.1:" + std::to_string(mapService.port());
    struct Case {
        std::string why;
        std::string contentType;
        std::string origin;  // none when empty
        int status;
    };
    // The origin counts before the type: a form from another site gets 403, the same form without
    // an origin 415. An origin is the service's own when scheme, host and port all match, so
    // another scheme or another port is as foreign as another site.
    const Case cases[] = {
        {"a program, which names no origin", "application/json", "", 200},
        {"this service's own page", "application/json; charset=UTF-8", self, 200},
        {"the type in capitals", "Application/JSON", "", 200},
        {"a form of another site", "application/x-www-form-urlencoded", "http://evil.test", 403},
        {"a script of another site", "application/json", "http://evil.test", 403},
        {"a sandboxed frame", "application/json", "null", 403},
        {"the same host by another scheme", "application/json",
         "https://127.0.0.1:" + std::to_string(mapService.port()), 403},
        {"another port of this host", "application/json", "http://127.0.0.1:1", 403},
        {"a form, no origin", "application/x-www-form-urlencoded", "", 415},
        {"plain text", "text/plain", "", 415},
        {"no type", "", "", 415},
    };
    httplib::Client client("127.0.0.1", mapService.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        httplib::Headers headers;
        // An empty origin leaves the header out instead of sending it empty, as a program would.
        if (!c.origin.empty()) {
            headers.emplace("Origin", c.origin);
        }
        // The body is the same good one each time, so the status depends on the two headers alone.
        const auto answer = client.Post("/v2/geosubmit", headers, geosubmitBody(0), c.contentType);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << answer->body;
    }
}

// One item of one LTE tower, its fields as given; towers false leaves cellTowers out.
nlohmann::json submittedItem(std::int64_t timestamp, double lat, double lon,
                             const std::string& radio = "lte", int mcc = 460, bool towers = true) {
    nlohmann::json item = {{"timestamp", timestamp},
                           {"position", {{"latitude", lat}, {"longitude", lon}}}};
    if (towers) {
        // The outer braces make the list of towers and the next ones its single tower, an object.
        item["cellTowers"] = {{{"radioType", radio},
                               {"mobileCountryCode", mcc},
                               {"mobileNetworkCode", 0},
                               {"locationAreaCode", 4321},
                               {"cellId", 77001}}};
    }
    return item;
}

TEST(Submissions, EveryDroppedItemIsCountedAndABodyOfNoneIsRefusedSayingWhy) {
    const TempDir dir;
    const std::string database = dir.file("cells.sqlite");
    MapService mapService(configFor(database));
    ASSERT_FALSE(mapService.bind({"127.0.0.1", 0}));
    mapService.start();
    // The real time, since the case two days ahead has to lie in the future whenever the test
    // runs.
    const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    constexpr std::int64_t kTime = 1'700'000'000'000;
    constexpr std::int64_t kDayMs = 86'400'000;
    const nlohmann::json good = submittedItem(kTime, 30.25, 120.15);
    struct Case {
        std::string why;
        std::vector<nlohmann::json> items;
        int status;
        std::uint64_t taken;
        std::string kind;  // of every item dropped; empty when none is
    };
    // The items dropped in a case all share one kind, so the answer's list of reasons has one
    // entry at most. 915'148'800'000 ms is the start of 1999, a year before the earliest time
    // taken.
    const std::vector<Case> cases = {
        {"a time in seconds",
         {submittedItem(kTime / 1000, 30.25, 120.15)},
         400,
         0,
         "timestamp in seconds, not milliseconds"},
        {"latitude 91", {submittedItem(kTime, 91, 120.15)}, 400, 0, "latitude beyond -90 to 90"},
        {"longitude 181",
         {submittedItem(kTime, 30.25, 181)},
         400,
         0,
         "longitude beyond -180 to 180"},
        {"position 0,0", {submittedItem(kTime, 0, 0)}, 400, 0, "position 0,0"},
        {"two days ahead",
         {submittedItem(nowMs + 2 * kDayMs, 30.25, 120.15)},
         400,
         0,
         "time in the future"},
        {"1999", {submittedItem(915'148'800'000, 30.25, 120.15)}, 400, 0, "time before 2000"},
        {"radio x", {submittedItem(kTime, 30.25, 120.15, "x")}, 400, 0, "unknown radio type"},
        {"MCC 1000",
         {submittedItem(kTime, 30.25, 120.15, "lte", 1000)},
         400,
         0,
         "MCC not 1 to 999"},
        {"no cellTowers",
         {submittedItem(kTime, 30.25, 120.15, "lte", 460, false)},
         400,
         0,
         "an item without cellTowers"},
        {"one good item and three in seconds",
         {good, submittedItem(kTime / 1000, 30.25, 120.15),
          submittedItem(kTime / 1000 + 1, 30.25, 120.15),
          submittedItem(kTime / 1000 + 2, 30.25, 120.15)},
         200,
         1,
         "timestamp in seconds, not milliseconds"},
        {"two good items", {good, submittedItem(kTime + 1000, 30.26, 120.15)}, 200, 2, ""},
    };
    httplib::Client client("127.0.0.1", mapService.port());
    std::uint64_t takenInAll = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const nlohmann::json body = {{"items", c.items}};
        const auto answer = client.Post("/v2/geosubmit", body.dump(), "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << answer->body;
        const auto said = nlohmann::json::parse(answer->body);
        // value() throws on anything but an object, so this has to hold before the fields are
        // read.
        ASSERT_TRUE(said.is_object()) << answer->body;
        // One good item among four gives 4 - 1 = 3 dropped.
        const std::uint64_t dropped = c.items.size() - c.taken;
        EXPECT_EQ(said.value("taken", nlohmann::json()), c.taken) << answer->body;
        EXPECT_EQ(said.value("dropped", nlohmann::json()), dropped) << answer->body;
        const nlohmann::json because = said.value("dropped_because", nlohmann::json());
        // With nothing dropped the answer still holds the field, as an empty object; a missing
        // field would read as null and fail here.
        EXPECT_EQ(because,
                  c.kind.empty() ? nlohmann::json::object() : nlohmann::json{{c.kind, dropped}})
            << answer->body;
        // A refused body names the kind in its error text as well. One that was taken in part
        // tells it in the counts, and its error text is not looked at.
        if (c.status == 400) {
            EXPECT_NE(said.value("error", "").find(c.kind), std::string::npos) << answer->body;
        }
        takenInAll += c.taken;
    }
    // The last two cases take 1 and 2 items, so 3 in all. The item `good` is in both, so an
    // observation sent twice has to be stored twice.
    EXPECT_TRUE(waitForStored(database, static_cast<std::int64_t>(takenInAll)));
}

// The lock is taken before the service is made and so let go after it is gone: the service has no
// moment, not even while it stops, in which it could store anything.
TEST(Submissions, WhatABusyDatabaseKeptOutIsStoredByTheNextRun) {
    const TempDir dir;
    const std::string database = dir.file("cells.sqlite");
    constexpr int kSubmissions = 25;
    {
        // An import holds the database while the service takes submissions, then stops.
        const auto importing = celldb::WriterLock::tryTake(database);
        ASSERT_TRUE(importing);
        MapService mapService(configFor(database));
        ASSERT_FALSE(mapService.bind({"127.0.0.1", 0}));
        mapService.start();
        httplib::Client client("127.0.0.1", mapService.port());
        for (int i = 0; i < kSubmissions; ++i) {
            const auto answer = client.Post("/v2/geosubmit", geosubmitBody(i * kCellsPerSubmission),
                                            "application/json");
            ASSERT_TRUE(answer);
            ASSERT_EQ(answer->status, 200) << answer->body;
        }
    }
    // Proves that the 25 posts were accepted without reaching the database, so that what is stored
    // below comes from the next run.
    EXPECT_EQ(storedObservations(database), 0);
    // Making a writer on the same database is enough: it finds what the stopped service left and
    // stores it without a new submission. The count to reach is 25 * 20 = 500.
    const SubmissionWriter nextRun(database);
    EXPECT_TRUE(waitForStored(database, kSubmissions * kCellsPerSubmission));
}

// The text file stands where the database should be, so storing fails although no lock is held.
// Accepting must not depend on storing.
TEST(Submissions, AFailingDatabaseKeepsWhatWasAccepted) {
    const TempDir dir;
    const std::string database = dir.write("cells.sqlite", "not a database, but a text file\n");
    // The first observation has a signal, a timing advance and a channel number, the second has
    // none of them, so both forms pass through the spool.
    const std::vector<celldb::Observation> observations = {
        {{460, 0, 4321, 77001, "LTE"}, 1'700'000'000'000, {30.25, 120.15}, 8, -90.5, 3, 1300},
        {{460, 0, 4321, 77001, "LTE"}, 1'700'000'001'000, {30.26, 120.15}, 8, {}, {}, {}}};
    {
        SubmissionWriter writer(database);
        ASSERT_EQ(writer.submit(observations), SubmitOutcome::Accepted);
    }
    // Removed after the first writer is gone and before the next one starts, so that the next one
    // finds the path free and can make a real database.
    std::filesystem::remove(database);
    const SubmissionWriter nextRun(database);
    EXPECT_TRUE(waitForStored(database, 2));
}

// Holding the lock keeps the writer from storing, so the queue does not drain between the calls
// and its length is known at each step.
TEST(Submissions, AFullQueueTakesNothingMore) {
    const TempDir dir;
    const std::string database = dir.file("cells.sqlite");
    const auto importing = celldb::WriterLock::tryTake(database);
    ASSERT_TRUE(importing);
    SubmissionWriter writer(database);
    const celldb::Observation one{
        {460, 0, 4321, 77001, "LTE"}, 1'700'000'000'000, {30.25, 120.15}, 8, {}, {}, {}};
    // Leaves room for exactly one more. The observations are all alike, which shows that the queue
    // counts them and does not merge equal ones.
    EXPECT_EQ(writer.submit(std::vector(kMostQueuedObservations - 1, one)),
              SubmitOutcome::Accepted);
    // Two do not fit into the one free place. The submission is refused whole: had one of the two
    // been kept, the next call would find the queue full.
    EXPECT_EQ(writer.submit({one, one}), SubmitOutcome::Full);
    EXPECT_EQ(writer.submit({one}), SubmitOutcome::Accepted);
    EXPECT_EQ(writer.submit({one}), SubmitOutcome::Full);
}

// The lock is held by this process while a separate service process takes the posts and is killed,
// so whatever is stored afterwards must have been on disk when its client got the answer.
TEST(Submissions, AcceptedSubmissionsOutliveAKilledService) {
    const TempDir dir;
    const std::string database = dir.file("cells.sqlite");
    auto importing = celldb::WriterLock::tryTake(database);
    ASSERT_TRUE(importing);
    std::array<int, 2> pipeEnds{};
    ASSERT_EQ(::pipe(pipeEnds.data()), 0);
    const pid_t pid = ::fork();
    // The child must not return into the test, which would then run twice: it either becomes the
    // service, with its standard output on the pipe, or leaves at once with 127.
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::setenv("CELLSPOT_DB", database.c_str(), 1);
        ::execl(CELLSPOT_CLI, CELLSPOT_CLI, "serve", "--listen", "127.0.0.1:0", nullptr);
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // The parent has closed its own writing end, so a child that dies early ends the pipe and
    // fgets fails instead of waiting for ever.
    std::FILE* output = ::fdopen(pipeEnds[0], "r");
    std::array<char, 512> line{};
    // Waits for the service's first line, which names the address it listens on and so the port
    // that the system chose.
    ASSERT_NE(std::fgets(line.data(), line.size(), output), nullptr);
    const std::string shown = line.data();
    constexpr std::string_view kAddress = "http://127.0.0.1:";
    const std::size_t at = shown.find(kAddress);
    ASSERT_NE(at, std::string::npos) << shown;
    const int port = std::atoi(shown.c_str() + at + kAddress.size());
    ASSERT_GT(port, 0) << shown;

    httplib::Client client("127.0.0.1", port);
    int accepted = 0;
    for (int i = 0; i < 40; ++i) {
        const auto answer = client.Post("/v2/geosubmit", geosubmitBody(i * kCellsPerSubmission),
                                        "application/json");
        // A post without an answer is just not counted. Stopping the test here would leave the
        // child running.
        if (answer && answer->status == 200) {
            ++accepted;
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::fclose(output);
    // Checked after the kill, so that the child is gone and reaped whatever the count is. SIGKILL
    // cannot be caught, so the service had no chance to save anything on its way out.
    EXPECT_EQ(accepted, 40);
    // The database becomes free with the service already dead, so all 40 * 20 = 800 observations
    // have to come from what it left on disk.
    importing.reset();
    const SubmissionWriter nextRun(database);
    EXPECT_TRUE(waitForStored(database, std::int64_t{accepted} * kCellsPerSubmission));
}

TEST(Submissions, PastTheCapNothingMoreIsTaken) {
    const TempDir dir;
    const std::string database = dir.file("cells.sqlite");
    ServiceConfig config = configFor(database);
    // 45 observations: two posts make 40, and a third would make 60. It is refused whole although
    // 5 more would fit.
    config.mostObservations = 2 * kCellsPerSubmission + 5;
    MapService mapService(std::move(config));
    ASSERT_FALSE(mapService.bind({"127.0.0.1", 0}));
    mapService.start();
    httplib::Client client("127.0.0.1", mapService.port());
    const int statuses[] = {200, 200, 507, 507};
    // The waits below expect 20, 40, 40 and 40 observations: a refused post must leave the count
    // as it was.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto answer = client.Post("/v2/geosubmit", geosubmitBody(i * kCellsPerSubmission),
                                        "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, statuses[i]) << answer->body;
        // Each one stored before the next, so that the count is the database's.
        EXPECT_TRUE(waitForStored(database, std::min(i + 1, 2) * kCellsPerSubmission));
    }
}

// A body counts with the length its header announces, not with the bytes that came: the first
// client sends a single byte of its 60'000 and still holds room for all of them.
TEST(Submissions, SlowBodiesShareABoundedMemory) {
    const TempDir dir;
    ServiceConfig config = configFor(dir.file("cells.sqlite"));
    // 102'400 bytes. Beside the first client's 60'000 there is room for 42'400, enough for a body
    // of 20 items but not for another 60'000.
    config.limits.bodyBytesInFlight = 100UL * 1024;
    MapService mapService(std::move(config));
    ASSERT_FALSE(mapService.bind({"127.0.0.1", 0}));
    mapService.start();
    const std::string host = "127.0.0.1:" + std::to_string(mapService.port());
    // Expect: 100-continue makes the service say whether it wants the body before the body is
    // sent, so the test can see the moment it is let in.
    const auto header = [&host](std::size_t length) {
        return "POST /v2/geosubmit HTTP/1.1\r\nHost: " + host +
               "\r\nContent-Type: "
               "application/json\r\nExpect: 100-continue\r\nContent-Length: " +
               std::to_string(length) + "\r\n\r\n";
    };
    const std::string body = geosubmitBody(0);
    // The first client's body is under way: the service has said to go on.
    testing_support::RawClient trickling(mapService.port());
    ASSERT_TRUE(trickling.send(header(60'000) + "{"));
    // Waiting for this answer fixes the order: the first client's share is taken before the others
    // ask for theirs. The client lives to the end of the test and so keeps it.
    ASSERT_NE(trickling.receive(std::chrono::milliseconds(500)).find("100 Continue"),
              std::string::npos);
    struct Case {
        std::string why;
        std::size_t length;
        std::string status;
    };
    const Case cases[] = {{"a body that fits beside it", body.size(), " 200 "},
                          {"one that does not", 60'000, " 503 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        testing_support::RawClient client(mapService.port());
        // The large body is announced and not sent, so the 503 has to come from the header alone.
        ASSERT_TRUE(client.send(header(c.length) + (c.length == body.size() ? body : "")));
        const std::string answer = client.receive(std::chrono::milliseconds(500));
        // Searched for anywhere in the answer, since a 100 Continue may come before the final
        // status. The spaces around the number keep it from matching inside a longer one.
        EXPECT_NE(answer.find(c.status), std::string::npos) << answer;
    }
}

TEST(Submissions, TwoServicesOnOneDatabaseRefuseNoneForTheirSpoolNames) {
    const TempDir dir;
    const std::string database = dir.file("cells.sqlite");
    constexpr int kPostsEach = 1'000;
    MapService first(configFor(database));
    MapService second(configFor(database));
    for (MapService* service : {&first, &second}) {
        ASSERT_FALSE(service->bind({"127.0.0.1", 0}));
        service->start();
    }
    // Both take posts at once, each turning its spool file over as it stores a batch.
    std::array<int, 2> refused{};
    std::vector<std::thread> posters;
    for (int which = 0; which < 2; ++which) {
        // Read before the thread starts and captured by value, as is `which`, since both change or
        // end with the loop's turn.
        const int port = (which == 0 ? first : second).port();
        posters.emplace_back([port, which, &refused] {
            httplib::Client client("127.0.0.1", port);
            for (int post = 0; post < kPostsEach; ++post) {
                // The first service gets the numbers from 0 and the second those from 1'000 * 20 =
                // 20'000, so all observations differ.
                const int number = (which * kPostsEach + post) * kCellsPerSubmission;
                const auto answer =
                    client.Post("/v2/geosubmit", geosubmitBody(number), "application/json");
                // No answer counts as refused. Each thread writes its own element of the array, so
                // no lock is needed.
                refused[which] += answer && answer->status == 200 ? 0 : 1;
            }
        });
    }
    // The counts are read after both threads have ended; before that they could still change.
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(refused[0] + refused[1], 0);
    // 2 * 1'000 * 20 = 40'000, so no batch is lost or stored twice while both services write to
    // one database.
    EXPECT_TRUE(waitForStored(database, 2 * kPostsEach * kCellsPerSubmission));
}

TEST(SubmissionSpool, NamesOfOneFolderNeverMeetAndEarlierNamesAreStillRead) {
    const TempDir dir;
    const std::vector<celldb::Observation> one = {
        {{460, 0, 4321, 77001, "LTE"}, 1'700'000'000'000, {30.25, 120.15}, 8, {}, {}, {}}};
    // A file an earlier version left, and files of two spools that share the folder.
    std::filesystem::create_directories(dir.file("spool"));
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a spool looks at the folder.
    std::ofstream(dir.file("spool/00000000000000000000.jsonl")) << spoolLine(one);
    // Both spools live in one process, so the process number in a file's name cannot be what tells
    // their files apart.
    SubmissionSpool a(dir.file("spool"));
    SubmissionSpool b(dir.file("spool"));
    std::set<std::filesystem::path> names;
    for (int turn = 0; turn < 50; ++turn) {
        for (SubmissionSpool* spool : {&a, &b}) {
            SCOPED_TRACE(turn);
            const auto appended = spool->append(one);
            ASSERT_FALSE(appended.problem) << *appended.problem;
            // insert gives false for a name that is already in the set, whichever of the two
            // spools used it.
            EXPECT_TRUE(names.insert(appended.file->path()).second) << appended.file->path();
            // Ends the current file, so the spool's next append has to open another one under a
            // new name.
            ASSERT_TRUE(spool->rotate());
        }
    }
    const std::string name = names.begin()->filename().string();
    EXPECT_NE(name.find('-' + std::to_string(::getpid()) + '-'), std::string::npos) << name;
    // A third spool reads the folder while the other two are still open on it.
    const SpooledObservations replayed = SubmissionSpool(dir.file("spool")).replay();
    // 50 turns of 2 spools make 100 names, and the earlier file makes 101. Each file holds one
    // line of one observation, so the observations come to the same number.
    EXPECT_EQ(replayed.files.size(), names.size() + 1);
    EXPECT_EQ(replayed.observations.size(), names.size() + 1);
    EXPECT_EQ(replayed.damagedLines, 0U);
}

TEST(SubmissionSpool, ReplaysWholeLinesAndSkipsOneACrashCutShort) {
    const TempDir dir;
    // The values test the way through text and back: many decimals, a negative signal, and a
    // second observation whose time and accuracy are 0 and whose optional fields are unset, so
    // that zero and unset must stay apart.
    const std::vector<celldb::Observation> first = {
        {{460, 11, 22801, 30281729, "LTE"},
         1'700'000'000'123,
         {30.123456789, 120.987654321},
         4.5,
         -101.25,
         7,
         1850},
        {{460, 3, 13824, 4001, "CDMA"}, 0, {-33.9, 151.2}, 0, {}, {}, {}}};
    const std::vector<celldb::Observation> second = {
        {{460, 1, 9, 268435455, "NR"}, 1'800'000'000'000, {45.0, 90.0}, 1000, {}, 63, {}}};
    {
        SubmissionSpool spool(dir.file("spool"));
        ASSERT_FALSE(spool.append(first).problem);
        // Puts the second submission into a file of its own, so that the order of the files can be
        // checked too.
        ASSERT_TRUE(spool.rotate());
        ASSERT_FALSE(spool.append(second).problem);
    }
    // A write a crash cut short, at the end of the newest file.
    const auto files = SubmissionSpool(dir.file("spool")).replay().files;
    // The next line relies on the files being listed oldest first, with the newest at the back.
    ASSERT_EQ(files.size(), 2U);
    // The line has neither its closing brackets nor a line end, as when the process dies in the
    // middle of a write.
    std::ofstream(files.back(), std::ios::app) << "[[460,0,1,2,\"LTE\",17";

    const SpooledObservations replayed = SubmissionSpool(dir.file("spool")).replay();
    EXPECT_EQ(replayed.damagedLines, 1U);
    // Two from the first file and one from the second: the damaged line costs nothing of the whole
    // line before it.
    ASSERT_EQ(replayed.observations.size(), 3U);
    // Numbers are compared exactly, without a tolerance, so a spool that rounds a coordinate
    // fails.
    const auto same = [](const celldb::Observation& a, const celldb::Observation& b) {
        return a.key == b.key && a.timeMs == b.timeMs && a.position.lat == b.position.lat &&
               a.position.lon == b.position.lon && a.accuracyMetres == b.accuracyMetres &&
               a.signalDbm == b.signalDbm && a.timingAdvance == b.timingAdvance &&
               a.arfcn == b.arfcn;
    };
    // The order counts as well: the older file's observations come first, each in the place it was
    // submitted in.
    EXPECT_TRUE(same(replayed.observations[0], first[0]));
    EXPECT_TRUE(same(replayed.observations[1], first[1]));
    EXPECT_TRUE(same(replayed.observations[2], second[0]));
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
    // Neither this folder nor its parent exists. Replaying finds no files and is no failure, and
    // the first append has to make both.
    SubmissionSpool inAFolderNotYetThere(dir.file("none/cells.sqlite.submitted"));
    EXPECT_TRUE(inAFolderNotYetThere.replay().files.empty());
    EXPECT_FALSE(inAFolderNotYetThere.append(first).problem);
    const auto mode = std::filesystem::status(dir.file("spool")).permissions();
    // The folder holds where people have been, so its owner alone may enter or read it. The mask
    // drops the special bits, and what is left must be exactly 0700.
    EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace cellspot::service
