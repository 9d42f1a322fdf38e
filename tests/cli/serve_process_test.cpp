// The serve command as a process: what it says when it starts, and how it stops.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "core/display_text.h"

namespace {

// A running `cellspot-cli serve`, its standard output read through a pipe.
class ServeProcess {
  public:
    // Forks and execs the program with its standard output on the pipe. The database path names no
    // existing file.
    explicit ServeProcess(const std::string& listen) {
        std::array<int, 2> pipeEnds{};
        EXPECT_EQ(::pipe(pipeEnds.data()), 0);
        pid_ = ::fork();
        // Only the child enters this branch. It either becomes the program or leaves with 127
        // through _exit, which skips the exit handlers and stream buffers copied from the test
        // process.
        if (pid_ == 0) {
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::close(pipeEnds[0]);
            ::setenv("CELLSPOT_DB", "/nonexistent/cellspot-test/cells.sqlite", 1);
            ::execl(CELLSPOT_CLI, CELLSPOT_CLI, "serve", "--listen", listen.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        // The parent's write end is closed by now, so a read meets end of file once the child is
        // gone instead of blocking for ever.
        output_ = ::fdopen(pipeEnds[0], "r");
    }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;
    ServeProcess(ServeProcess&&) = delete;
    ServeProcess& operator=(ServeProcess&&) = delete;
    // A pid_ of 0 means endsWithin has already reaped the child; kill(0) would reach the test's
    // own process group.
    ~ServeProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::fclose(output_);
    }

    // Blocks until a whole line, 511 bytes or the end of output has come; output that ends at once
    // gives the empty string.
    std::string firstLine() {
        std::array<char, 512> line{};
        return std::fgets(line.data(), line.size(), output_) != nullptr ? line.data() : "";
    }

    // The exit status once it has ended within `wait`; nullopt if it still runs.
    std::optional<int> endsWithin(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the number may go to another process, so it is forgotten here and
                // the destructor leaves it alone.
                pid_ = 0;
                // Death by a signal gives -1, so a server that SIGTERM simply kills does not pass
                // for one that stops with status 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    // Call it before endsWithin has returned a status, because that resets pid_ to 0.
    void signal(int number) const { ::kill(pid_, number); }

  private:
    pid_t pid_ = 0;
    std::FILE* output_ = nullptr;
};

TEST(ServeProcessTest, SaysWhereItListensAndStopsWithinASecondOfSigterm) {
    struct Case {
        std::string listen;
        std::string shown;
    };
    // Port 0 lets the system pick a free port, so only the text up to the port is compared.
    for (const Case& c :
         {Case{"127.0.0.1:0", "http://127.0.0.1:"}, Case{"[::1]:0", "http://[::1]:"}}) {
        ServeProcess serve(c.listen);
        const std::string line = serve.firstLine();
        EXPECT_NE(line.find(c.shown), std::string::npos) << line;
        EXPECT_LT(cellspot::displayWidth(line.substr(0, line.find('\n'))), 100U)
            << "a long database path goes on the next line";
        serve.signal(SIGTERM);
        EXPECT_EQ(serve.endsWithin(std::chrono::milliseconds(1'000)), 0) << c.listen;
    }
}

}  // namespace
