#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/loopback_program.h"

namespace cellspot::regionfetch::testing_support {

// The loopback range server (range_server.py), for the life of the object.
class RangeServer {
  public:
    RangeServer(const std::string& folder, const std::string& log)
        : log_(log),
          program_({"python3", CELLSPOT_REGIONFETCH_TEST_DIR "/range_server.py", folder, log},
                   "the range server"),
          base_("http://127.0.0.1:" + std::to_string(program_.port())) {}
    RangeServer(const RangeServer&) = delete;
    RangeServer& operator=(const RangeServer&) = delete;
    RangeServer(RangeServer&&) = delete;
    RangeServer& operator=(RangeServer&&) = delete;
    ~RangeServer() = default;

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
    cellspot::testing_support::LoopbackProgram program_;
    std::string base_;
};

}  // namespace cellspot::regionfetch::testing_support
