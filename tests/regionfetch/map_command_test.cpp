/*
 * Runs the map get, list and remove commands as a user would, and checks the exit status, the
 * words printed and the files left in the maps folder. One server with one test archive serves the
 * whole suite. Before each test the fixture clears the data folder and points the program to it
 * and to the server through environment variables, so tests share the server but no regions.
 * Failure cases check that nothing new is kept, including when a file may not grow past a limit.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "regionfetch/maps_folder.h"
#include "regionfetch/source_address.h"
#include "tests/cli/cli_run.h"
#include "tests/regionfetch/range_server.h"
#include "tests/regionfetch/test_archive.h"

namespace cellspot::cli {
namespace {

using regionfetch::testing_support::RangeServer;
using testing_support::CliRun;
using testing_support::runWith;

// The served folder and the server are static and live as long as the suite, while data_ belongs
// to one test. Process ids in both folder names keep test processes that run at the same time
// apart.
class MapCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        served_ = std::filesystem::path(::testing::TempDir()) /
                  ("map_command_served-" + std::to_string(::getpid()));
        std::filesystem::remove_all(served_);
        std::filesystem::create_directories(served_);
        // The archive is in place before the server starts on its folder.
        regionfetch::testing_support::writeTestArchive((served_ / "planet.pmtiles").string(), "");
        server_ = std::make_unique<RangeServer>(served_.string(), (served_ / "log").string());
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        data_ = std::filesystem::path(::testing::TempDir()) /
                ("map_command_data-" + std::to_string(::getpid()));
        // The folder is removed and not made again, so a test starts without a maps folder and the
        // program has to create it.
        std::filesystem::remove_all(data_);
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv(regionfetch::kMapSourceVariable, server_->address("ok", "planet.pmtiles").c_str(),
               1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        unsetenv(regionfetch::kMapSourceVariable);
    }

    [[nodiscard]] std::filesystem::path mapsFolder() const { return data_ / "cellspot" / "maps"; }

    // A missing maps folder counts as empty: with an error code given, the iterator starts at its
    // end instead of throwing. Names are sorted because a folder is listed in no fixed order.
    // Partial files are listed too, so an empty result means that no leftovers remain either.
    [[nodiscard]] std::vector<std::string> held() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(mapsFolder(), ignored)) {
            names.push_back(item.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path data_;
    static inline std::filesystem::path served_;
    static inline std::unique_ptr<RangeServer> server_;
};

TEST_F(MapCommand, GetsListsAndRemovesRegions) {
    const CliRun got = runWith({"map", "get", "--bbox", "120.0,30.0,120.5,30.5", "--name", "city"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find("zooms:     0 to 7"), std::string::npos) << got.out;
    EXPECT_EQ(held(), std::vector<std::string>{"city.pmtiles"});

    // --from must win over the environment variable, which still names the "ok" address. The
    // listing below proves it by showing the "cut" one as this region's source.
    const CliRun bigger =
        runWith({"map", "get", "--bbox", "100,20,125,45", "--maxzoom", "4", "--name", "east",
                 "--from", server_->address("cut", "planet.pmtiles")});
    ASSERT_EQ(bigger.status, 0) << bigger.err;

    const CliRun listed = runWith({"map", "list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("city  120,30,120.5,30.5  zooms 0-7"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("east  100,20,125,45  zooms 0-4"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(server_->address("cut", "planet.pmtiles")), std::string::npos);

    struct Case {
        const char* name;
        int status;
        const char* said;
        const char* why;
    };
    // Names that could lead out of the maps folder are bad input, while a proper name that is not
    // held is refused with another status. The last row really removes "city", which is why just
    // "east" is left after the loop.
    const Case cases[] = {
        {"../maps/city", kExitBadInput, "give a name, not a path", "a path"},
        {"..", kExitBadInput, "starts with", "the parent folder"},
        {"nowhere", kExitRefused, "no region", "not kept"},
        {"city", kExitOk, "removed city", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const CliRun removed = runWith({"map", "remove", c.name});
        EXPECT_EQ(removed.status, c.status);
        // Both streams are searched, so a row does not settle which one carries the message.
        EXPECT_NE((removed.out + removed.err).find(c.said), std::string::npos)
            << removed.out << removed.err;
    }
    EXPECT_EQ(held(), std::vector<std::string>{"east.pmtiles"});
}

TEST_F(MapCommand, SaysWhatIsMissingBeforeFetching) {
    struct Case {
        std::vector<std::string> arguments;
        bool source;
        const char* said;
        const char* why;
    };
    // Rows are wrong in one way each, and all must end with the same status and an empty maps
    // folder. Just the first runs without a source; the others have one, so their messages are
    // about the region, the name or the scheme.
    const Case cases[] = {
        {{"map", "get", "--bbox", "120,30,121,31"},
         false,
         "set CELLSPOT_MAP_SOURCE",
         "no source anywhere"},
        {{"map", "get"}, true, "--bbox or --place", "no region"},
        {{"map", "get", "--bbox", "121,30,120,31"}, true, "--bbox: the box's west", "a bad box"},
        {{"map", "get", "--place", "不存在的地方市"},
         true,
         "no province, city or country",
         "an unknown place"},
        {{"map", "get", "--place", "西湖区"},
         true,
         "fits 2 places; give one in full: 江西省 南昌市 西湖区, 浙江省 杭州市",
         "a district two cities have: both listed with their cities"},
        {{"map", "get", "--bbox", "120,30,121,31", "--name", "a/b"},
         true,
         "not a path",
         "a name with a slash"},
        {{"map", "get", "--bbox", "120,30,121,31", "--from", "ftp://h/p.pmtiles"},
         true,
         "not http or https",
         "another scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (!c.source) {
            unsetenv(regionfetch::kMapSourceVariable);
        }
        const CliRun run = runWith(c.arguments);
        EXPECT_EQ(run.status, kExitBadInput);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_TRUE(held().empty());
        // SetUp does not run between rows, so the variable is put back here for the next one.
        setenv(regionfetch::kMapSourceVariable, server_->address("ok", "planet.pmtiles").c_str(),
               1);
    }
}

// Offline: a PMTiles file on this machine is cut as a remote one is, and a network error
// points to that.
TEST_F(MapCommand, CutsAFileOnThisMachineAndPointsToItOffline) {
    // The same archive the server offers, named by its path, so this run needs no server.
    const std::string file = (served_ / "planet.pmtiles").string();
    const CliRun got =
        runWith({"map", "get", "--bbox", "120.0,30.0,120.5,30.5", "--name", "usb", "--from", file});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find("from " + file), std::string::npos) << got.out;
    EXPECT_EQ(held(), std::vector<std::string>{"usb.pmtiles"});

    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* said;
        const char* why;
    };
    // The first row connects to a port on this machine where no server is expected, so it fails
    // without a network. That is a refusal and brings the hint, whereas a missing file or a zoom
    // above the limit is the user's bad input.
    const Case cases[] = {
        {{"map", "get", "--bbox", "120,30,121,31", "--from", "http://127.0.0.1:1/p.pmtiles"},
         kExitRefused,
         "--from FILE cuts the region from a PMTiles file on this machine",
         "no network: the hint names --from FILE"},
        {{"map", "get", "--bbox", "120,30,121,31", "--from", "/nonexistent/china.pmtiles"},
         kExitBadInput,
         "there is no file /nonexistent/china.pmtiles",
         "a file that is not there"},
        {{"map", "get", "--bbox", "120,30,121,31", "--maxzoom", "25"},
         kExitBadInput,
         "--maxzoom",
         "a zoom above 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const CliRun run = runWith(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // The failed runs neither add a file nor touch the region fetched before them.
    EXPECT_EQ(held(), std::vector<std::string>{"usb.pmtiles"});
}

TEST_F(MapCommand, FetchesAPlaceByItsName) {
    const CliRun got = runWith({"map", "get", "--place", "杭州市", "--maxzoom", "5"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find("浙江省 杭州市"), std::string::npos) << got.out;
    // Without --name the file takes the place's own name.
    EXPECT_EQ(held(), std::vector<std::string>{"杭州市.pmtiles"});
}

TEST_F(MapCommand, FetchesADistrictByItsCityAndName) {
    // Both names are given without their endings 市 and 区, and the city settles which 西湖区 is meant;
    // the district's name alone fits two places and is refused. The file is named after the
    // district only.
    const CliRun got = runWith({"map", "get", "--place", "杭州 西湖", "--maxzoom", "5"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find("浙江省 杭州市 西湖区"), std::string::npos) << got.out;
    EXPECT_EQ(held(), std::vector<std::string>{"西湖区.pmtiles"});
}

TEST_F(MapCommand, RemovesWhatAKilledRunLeftButNotWhatARunningOneWrites) {
    // A map get killed with kill -9 leaves its partial file; its process id is then free.
    const pid_t killed = fork();
    // The child waits here until it is killed. _exit keeps it from going on with the test if pause
    // ever returns.
    if (killed == 0) {
        pause();
        _exit(0);
    }
    kill(killed, SIGKILL);
    // Collecting the child matters: until then it stays a zombie and its process id still counts
    // as in use, so its partial file could pass for that of a running program.
    waitpid(killed, nullptr, 0);
    // An empty result means the folder was made. It has to exist before the partial files are
    // written, since opening a stream creates no folders.
    ASSERT_FALSE(regionfetch::makeMapsFolder(mapsFolder()).has_value());
    const auto left = regionfetch::partPath(mapsFolder(), "old", killed);
    // The test's own process id is certainly alive during the run, so this file stands for a
    // download still under way.
    const auto running = regionfetch::partPath(mapsFolder(), "other", getpid());
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // program looks at it.
    std::ofstream(left) << "PMTiles";
    std::ofstream(running) << "PMTiles";
    const CliRun got = runWith({"map", "get", "--bbox", "120,30,120.5,30.5", "--name", "new"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.err.find("removed " + left.filename().string()), std::string::npos) << got.err;
    EXPECT_EQ(held(), (std::vector<std::string>{"new.pmtiles", running.filename().string()}));
}

// Runs the program in a child that may write files only up to `limit` bytes, as on a full
// disk; returns its status and what it said.
CliRun runWithFileLimit(const std::vector<std::string>& arguments, rlim_t limit,
                        const std::filesystem::path& said) {
    const pid_t child = fork();
    if (child == 0) {
        // Opened before the limit is set, and used for both output streams, so the text comes back
        // as one piece in the order it was written. The limit holds for this file as well.
        const int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        dup2(fd, STDOUT_FILENO);
        // A write past the limit then fails with EFBIG instead of killing the program.
        signal(SIGXFSZ, SIG_IGN);
        // The limit and the ignored signal both outlast execv, so they apply to the program
        // started below. A signal handler would not.
        const rlimit files{limit, limit};
        setrlimit(RLIMIT_FSIZE, &files);
        // execv takes pointers to writable characters, so the arguments are copied. The copies
        // must stay alive and unchanged until the call, as argv points into them.
        std::vector<std::string> copies = arguments;
        std::vector<char*> argv{const_cast<char*>(CELLSPOT_CLI)};
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(CELLSPOT_CLI, argv.data());
        // Reached just when execv fails. _exit ends the child without running the test process's
        // exit handlers or flushing its copied buffers.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(said);
    std::stringstream text;
    text << in.rdbuf();
    // A program ended by a signal gives -1, which no normal exit can give. What it said is
    // returned as error text, with the output field left empty.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", text.str()};
}

TEST_F(MapCommand, AFullDiskLeavesNothingAndSaysSo) {
    // Kept beside the data folder, not in it, so it cannot show up among the held files.
    const auto said = data_.parent_path() / "map_command_full_disk.txt";
    // 16 * 1024 = 16,384 bytes is the most any single file may reach, so the region has to be
    // larger than that for the write to fail.
    const CliRun run = runWithFileLimit({"map", "get", "--bbox", "100,20,125,45", "--name", "east"},
                                        16 * 1024, said);
    EXPECT_EQ(run.status, kExitRefused) << run.err;
    EXPECT_NE(run.err.find("is the disk full"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was kept"), std::string::npos) << run.err;
    EXPECT_TRUE(held().empty());
}

}  // namespace
}  // namespace cellspot::cli
