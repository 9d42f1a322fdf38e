#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cellspot::regionfetch::testing_support {

// The loopback range server (range_server.py), for the life of the object.
class RangeServer {
  public:
    RangeServer(const std::string& folder, const std::string& log) : log_(log) {
        std::vector<std::string> arguments = {
            "python3", CELLSPOT_REGIONFETCH_TEST_DIR "/range_server.py", folder, log};
        std::array<int, 2> pipeEnds{};
        if (pipe(pipeEnds.data()) != 0) {
            throw std::runtime_error("pipe");
        }
        child_ = fork();
        if (child_ == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            std::vector<char*> argv;
            for (std::string& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        FILE* out = fdopen(pipeEnds[0], "r");
        std::array<char, 32> line{};
        if (out == nullptr || std::fgets(line.data(), line.size(), out) == nullptr) {
            throw std::runtime_error("the range server did not start");
        }
        std::fclose(out);
        base_ = "http://127.0.0.1:" + std::string(line.data(), std::string(line.data()).find('\n'));
    }
    RangeServer(const RangeServer&) = delete;
    RangeServer& operator=(const RangeServer&) = delete;
    RangeServer(RangeServer&&) = delete;
    RangeServer& operator=(RangeServer&&) = delete;
    ~RangeServer() {
        kill(child_, SIGTERM);
        waitpid(child_, nullptr, 0);
    }

    // The address of `file` served as `mode` says ("ok", "cut", ...).
    [[nodiscard]] std::string address(const std::string& mode, const std::string& file) const {
        return base_ + "/" + mode + "/" + file;
    }
    [[nodiscard]] const std::string& base() const { return base_; }

    // The log lines so far ("MODE RANGE STATUS BYTES"), and a fresh start.
    [[nodiscard]] std::vector<std::string> takeLog() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::ofstream(log_, std::ios::trunc);
        return lines;
    }

  private:
    std::string log_;
    pid_t child_ = -1;
    std::string base_;
};

}  // namespace cellspot::regionfetch::testing_support
