#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace cellspot::update::testing_support {

// The fake download service, a Python program on loopback, for the life of the object.
class DownloadService {
  public:
    // Serves folder; with a certificate and key, over HTTPS.
    DownloadService(const std::string& folder, const std::string& token, const std::string& log,
                    const std::string& certificate = "", const std::string& key = "") {
        std::vector<std::string> arguments = {
            "python3", CELLSPOT_UPDATE_TEST_DIR "/fake_download_service.py", folder, token, log};
        if (!certificate.empty()) {
            arguments.push_back(certificate);
            arguments.push_back(key);
        }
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
            throw std::runtime_error("the fake download service did not start");
        }
        std::fclose(out);
        port_ = std::stoi(line.data());
        base_ = std::string(certificate.empty() ? "http" : "https") +
                "://127.0.0.1:" + std::to_string(port_);
    }
    DownloadService(const DownloadService&) = delete;
    DownloadService& operator=(const DownloadService&) = delete;
    DownloadService(DownloadService&&) = delete;
    DownloadService& operator=(DownloadService&&) = delete;
    ~DownloadService() {
        kill(child_, SIGTERM);
        waitpid(child_, nullptr, 0);
    }

    // The download address for one behaviour of the service ("ok", "cut", ...).
    [[nodiscard]] std::string source(const std::string& mode) const {
        return base_ + "/" + mode + "/ocid/downloads";
    }

    // The same with user information before the host: "http://USERINFO@127.0.0.1:…".
    [[nodiscard]] std::string sourceWithUser(const std::string& mode,
                                             const std::string& userInfo) const {
        std::string address = source(mode);
        return address.insert(address.find("://") + 3, userInfo + "@");
    }

  private:
    pid_t child_ = -1;
    int port_ = 0;
    std::string base_;
};

}  // namespace cellspot::update::testing_support
