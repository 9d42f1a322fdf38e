// Every command that reads the database refuses a path that is no database at once, naming
// the path and what it is, while a path with no file lets the sample cells answer.
#include "cli_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cellspot::cli {
namespace {

using testing_support::CliRun;
using testing_support::joined;
using testing_support::runWith;

// Runs the program with the arguments, its standard output and error read together up to
// the end of its output, or to a line that starts with `running` (it runs on then, and is
// ended). Its exit status (-1 when it had to be ended) and what it said.
CliRun runUntil(const std::vector<std::string>& arguments, const std::string& running) {
    std::array<int, 2> pipeEnds{};
    EXPECT_EQ(::pipe(pipeEnds.data()), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::close(pipeEnds[0]);
        std::vector<char*> argv{const_cast<char*>(CELLSPOT_CLI)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(CELLSPOT_CLI, argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::FILE* output = ::fdopen(pipeEnds[0], "r");
    std::string said;
    std::array<char, 1024> line{};
    bool runs = false;
    while (!runs && std::fgets(line.data(), line.size(), output) != nullptr) {
        said += line.data();
        runs = std::string_view(line.data()).starts_with(running);
    }
    if (runs) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::fclose(output);
    return {runs || !WIFEXITED(status) ? -1 : WEXITSTATUS(status), said, ""};
}

class UnusableDatabaseTest : public testing::Test {
  protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("cellspot-unusable-db-" + std::to_string(getpid()));

    void SetUp() override {
        std::filesystem::create_directories(dir / "folder.sqlite");
        std::ofstream(dir / "text.sqlite") << "radio,mcc,net,area,cell\n" << std::string(4096, 'x');
        setenv("CELLSPOT_SEALING_KEY", "abcdefg1234", 1);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        unsetenv("CELLSPOT_SEALING_KEY");
    }
};

TEST_F(UnusableDatabaseTest, EveryCommandRefusesAPathThatIsNoDatabase) {
    struct Path {
        const char* why;
        std::string path;
        std::string said;  // after the path; empty: the sample cells answer
    };
    const std::vector<Path> paths = {
        {"a folder", (dir / "folder.sqlite").string(), " is a folder, not a cell database file"},
        {"a file that is not a database", (dir / "text.sqlite").string(),
         ": file is not a database"},
        {"no file", (dir / "absent.sqlite").string(), ""},
    };
    struct Command {
        const char* name;
        std::vector<std::string> arguments;  // --db PATH follows them
        const char* sampleSays;              // how the command tells it answers from samples
    };
    const std::vector<Command> commands = {
        {"lookup", {"lookup", "--mnc", "0", "--lac", "4321", "--cellid", "12345"}, "SAMPLE DATA"},
        {"status", {"status"}, "SAMPLE DATA"},
        {"serve", {"serve", "--listen", "127.0.0.1:0"}, "CellSpot map service on http://"},
    };
    for (const Command& command : commands) {
        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(command.name) + " with " + path.why);
            std::vector<std::string> arguments = command.arguments;
            arguments.insert(arguments.end(), {"--db", path.path});
            // serve runs until it is stopped: read as a process up to its first answer.
            const bool serve = command.arguments.front() == "serve";
            const CliRun run = serve ? runUntil(arguments, command.sampleSays) : runWith(arguments);
            const std::string said = joined(run.out + run.err);
            if (path.said.empty()) {
                EXPECT_NE(said.find(command.sampleSays), std::string::npos) << said;
                EXPECT_EQ(said.find("error:"), std::string::npos) << said;
                continue;
            }
            EXPECT_EQ(run.status, 1) << said;
            EXPECT_NE(said.find("error: " + path.path + path.said), std::string::npos) << said;
            EXPECT_EQ(said.find(command.sampleSays), std::string::npos) << said;
        }
    }
}

}  // namespace
}  // namespace cellspot::cli
