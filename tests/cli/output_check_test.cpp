// Commands whose output cannot be written: each says so on standard error and fails, as a
// process with its standard output on a full device or a file it may not grow.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "tests/celldb/temp_dir.h"

namespace cellspot::cli {
namespace {

using celldb::testing_support::TempDir;

// Both tests look for this phrase, since a failing status alone could have another cause.
constexpr const char* kFailedWrite = "could not be written whole";

// What is left of a finished child process. Its standard output is not kept here, because it went
// to the path the caller chose.
struct Ended {
    int status = -1;  // the exit status; -1 when a signal ended it
    std::string err;
};

// Runs cellspot-cli with arguments in its own folder (database, settings and maps all in
// folder), standard output on outPath; with fileLimit, no file it writes may grow beyond
// that many bytes (a write past it fails instead of ending the process).
Ended runProcess(const std::vector<std::string>& arguments, const TempDir& folder,
                 const std::string& outPath, std::optional<rlim_t> fileLimit = std::nullopt) {
    const std::string errPath = folder.file("stderr.txt");
    // A child process is needed because redirected outputs, environment and size limit apply to a
    // whole process; set after the fork, they leave the test program as it was.
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Leaves by _exit, so that the child does not flush buffers or run exit handlers copied
        // from the test program. Status 126 marks a file that could not be opened, 127 below a
        // program that could not be started.
        if (out < 0 || err < 0) {
            ::_exit(126);
        }
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::setenv("HOME", folder.file("home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", folder.file("cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
        ::setenv("CELLSPOT_DB", folder.file("cells.sqlite").c_str(), 1);
        ::setenv("CELLSPOT_SEALING_KEY", "abcdefg1234", 1);
        // An ignored signal and a resource limit both survive execv, so they hold for the command
        // itself. With SIGXFSZ ignored, a write past the limit returns an error the command can
        // report.
        if (fileLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*fileLimit, *fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // execv takes pointers to non-constant characters, hence the casts. The strings stay owned
        // by arguments, which outlives the call.
        std::vector<char*> argv{const_cast<char*>(CELLSPOT_CLI)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        ::execv(CELLSPOT_CLI, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Read only after waitpid has returned, when the child has written all it will. If the file is
    // empty the text is simply empty.
    std::ostringstream err;
    err << std::ifstream(errPath).rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err.str()};
}

constexpr const char* kDump =
    "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,"
    "averageSignal\n"
    "GSM,460,0,4321,777,,116.397428,39.90923,800,9,1,1600000000,1700000000,0\n";
// Nineteen columns, with latitude before longitude, the reverse of kDump. The time has three more
// digits than the dump's 1700000000.
constexpr const char* kLog =
    "mcc,mnc,lac,cellid,lat,lon,signal,measured_at,rating,speed,direction,act,ta,psc,tac,pci,"
    "sid,nid,bid\n"
    "460,0,4321,777,39.91,116.4,-90,1700000000000,5,,,GSM,,,,,,,\n";
constexpr const char* kLocateBody =
    R"({"cellTowers":[{"radioType":"gsm","mobileCountryCode":460,"mobileNetworkCode":0,)"
    R"("locationAreaCode":4321,"cellId":777}]})";

TEST(OutputCheckTest, EveryCommandFailsWhenItsOutputCannotBeWritten) {
    // The same key that runProcess gives the child; with another one the open case could not read
    // the token sealed here.
    setenv("CELLSPOT_SEALING_KEY", "abcdefg1234", 1);
    const std::string token = testing_support::runWith({"seal", "460-0-4321-777"}).out;
    unsetenv("CELLSPOT_SEALING_KEY");
    ASSERT_FALSE(token.empty());
    // Files a case names are put in its folder first: {FOLDER} in an argument stands for it.
    struct Case {
        std::vector<std::string> arguments;
        bool withFiles = false;
    };
    // update appears only with --help, so nothing is downloaded. Port 0 lets the system pick a
    // free port for serve. The sealed token is cut at its newline to be passed as one argument.
    const std::vector<Case> cases = {
        {{"--version"}},
        {{"--help"}},
        {{"help"}},
        {{"help", "lookup"}},
        {{"lookup", "--mnc", "0", "--lac", "4321", "--cellid", "777"}},
        {{"lookup", "--mnc", "0", "--lac", "4321", "--cellid", "777", "--json"}},
        {{"lookup", "--batch", "{FOLDER}/cells.csv", "--format", "geojson"}, true},
        {{"update", "--help"}},
        {{"locate", "{FOLDER}/request.json"}, true},
        {{"serve", "--listen", "127.0.0.1:0"}},
        {{"import", "{FOLDER}/dump.csv"}, true},
        {{"learn", "--trust", "{FOLDER}/walk.csv"}, true},
        {{"map", "list"}},
        {{"map", "get", "--help"}},
        {{"status"}},
        {{"status", "--json"}},
        {{"band", "--earfcn", "1850"}},
        {{"seal", "460-0-4321-777"}},
        {{"open", token.substr(0, token.find('\n'))}},
        {{"address", "--mnc", "0", "--lac", "4321", "--cellid", "777"}},
        {{"escape", "杭州"}},
        {{"unescape", "%u676D%u5DDE"}},
        {{"gbk-encode", "杭州"}},
    };
    for (const Case& c : cases) {
        TempDir folder;
        std::string shown;
        std::vector<std::string> arguments;
        // Taken by value, because the placeholder is replaced in the copy while the case stays
        // unchanged.
        for (std::string argument : c.arguments) {
            if (const auto at = argument.find("{FOLDER}"); at != std::string::npos) {
                // 8 is the length of {FOLDER}. Only the first one in an argument is replaced.
                argument.replace(at, 8, folder.file(""));
            }
            shown += argument + ' ';
            arguments.push_back(argument);
        }
        SCOPED_TRACE(shown);
        if (c.withFiles) {
            (void)folder.write("dump.csv", kDump);
            (void)folder.write("walk.csv", kLog);
            (void)folder.write("request.json", kLocateBody);
            (void)folder.write("cells.csv", "mnc,lac,cellid\n0,4321,777\n");
        }
        // The same command with an output that takes it succeeds: the failure is the
        // output's (serve would run on).
        if (arguments.front() != "serve") {
            // The output goes to a second folder, so that it does not lie among the files the
            // command works with. The database stays in the first, so the run on the full device
            // meets what this one left there.
            TempDir other;
            const Ended written = runProcess(arguments, folder, other.file("out.txt"));
            EXPECT_EQ(written.status, 0) << written.err;
        }
        // On Linux this device opens normally and then refuses each write for lack of space, so
        // the failure comes only once the command prints.
        const Ended full = runProcess(arguments, folder, "/dev/full");
        EXPECT_NE(full.status, 0) << full.err;
        EXPECT_NE(full.err.find(kFailedWrite), std::string::npos) << full.err;
    }
}

TEST(OutputCheckTest, ABatchCutShortByTheFileSizeLimitIsNamedIncomplete) {
    TempDir folder;
    // The answers must outgrow the limit in each format: 65536 bytes over 2000 rows is about 33
    // bytes a row. The input itself, some 24 kilobytes, stays below it.
    std::string rows = "mnc,lac,cellid\n";
    for (int row = 0; row < 2'000; ++row) {
        rows += "0,4321," + std::to_string(777 + row) + '\n';
    }
    const std::string input = folder.write("cells.csv", rows);
    const std::string output = folder.file("results.out");
    constexpr rlim_t kLimit = 64 * 1024;
    // The formats share one output path, which runProcess empties at the start of each run.
    for (const std::string format : {"csv", "geojson", "kml"}) {
        SCOPED_TRACE(format);
        const Ended ended =
            runProcess({"lookup", "--batch", input, "--format", format}, folder, output, kLimit);
        EXPECT_NE(ended.status, 0) << ended.err;
        // The write that crosses the limit is cut at it, so the file ends at exactly 65536 bytes.
        // A smaller file would mean the limit was never reached.
        EXPECT_EQ(std::filesystem::file_size(output), kLimit);
        EXPECT_NE(ended.err.find(kFailedWrite), std::string::npos) << ended.err;
        // The command was given no output path, only a redirected standard output, yet it must
        // name the file that was cut short.
        EXPECT_NE(testing_support::joined(ended.err).find(output), std::string::npos) << ended.err;
        EXPECT_NE(ended.err.find("incomplete"), std::string::npos) << ended.err;
        // No summary claims the rows were delivered.
        EXPECT_EQ(ended.err.find(" found,"), std::string::npos) << ended.err;
    }
}

}  // namespace
}  // namespace cellspot::cli
