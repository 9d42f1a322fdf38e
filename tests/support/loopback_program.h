#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace cellspot::testing_support {

// A test server program that listens on loopback and prints its port as its first line,
// running for the life of the object and stopped with SIGTERM at its end.
class LoopbackProgram {
  public:
    // Throws std::runtime_error naming `what` when the program prints no port.
    LoopbackProgram(std::vector<std::string> arguments, const std::string& what) {
        std::array<int, 2> pipeEnds{};
        if (pipe(pipeEnds.data()) != 0) {
            throw std::runtime_error("no pipe for " + what);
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
        const bool started = out != nullptr && std::fgets(line.data(), line.size(), out) != nullptr;
        if (out != nullptr) {
            std::fclose(out);
        }
        if (!started) {
            stop();
            throw std::runtime_error(what + " did not start");
        }
        port_ = std::stoi(line.data());
    }
    LoopbackProgram(const LoopbackProgram&) = delete;
    LoopbackProgram& operator=(const LoopbackProgram&) = delete;
    LoopbackProgram(LoopbackProgram&&) = delete;
    LoopbackProgram& operator=(LoopbackProgram&&) = delete;
    ~LoopbackProgram() { stop(); }

    [[nodiscard]] int port() const { return port_; }

  private:
    void stop() {
        if (child_ > 0) {
            kill(child_, SIGTERM);
            waitpid(child_, nullptr, 0);
            child_ = -1;
        }
    }

    pid_t child_ = -1;
    int port_ = 0;
};

}  // namespace cellspot::testing_support
