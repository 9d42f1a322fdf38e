#pragma once

#include <string>
#include <vector>

#include "tests/support/loopback_program.h"

namespace cellspot::update::testing_support {

// The fake download service, a Python program on loopback, for the life of the object.
class DownloadService {
  public:
    // Serves folder; with a certificate and key, over HTTPS.
    DownloadService(const std::string& folder, const std::string& token, const std::string& log,
                    const std::string& certificate = "", const std::string& key = "")
        : program_(arguments(folder, token, log, certificate, key), "the fake download service"),
          base_(std::string(certificate.empty() ? "http" : "https") +
                "://127.0.0.1:" + std::to_string(program_.port())) {}
    DownloadService(const DownloadService&) = delete;
    DownloadService& operator=(const DownloadService&) = delete;
    DownloadService(DownloadService&&) = delete;
    DownloadService& operator=(DownloadService&&) = delete;
    ~DownloadService() = default;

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
    static std::vector<std::string> arguments(const std::string& folder, const std::string& token,
                                              const std::string& log,
                                              const std::string& certificate,
                                              const std::string& key) {
        std::vector<std::string> arguments = {
            "python3", CELLSPOT_UPDATE_TEST_DIR "/fake_download_service.py", folder, token, log};
        if (!certificate.empty()) {
            arguments.push_back(certificate);
            arguments.push_back(key);
        }
        return arguments;
    }

    cellspot::testing_support::LoopbackProgram program_;
    std::string base_;
};

}  // namespace cellspot::update::testing_support
