#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace cellspot::cli {

// A transfer's progress on one terminal line, redrawn at most five times a second:
// "downloaded 12.3 of 40 MB  5.1 MB/s".
class TransferLine {
  public:
    // verb names what is done to the bytes: "downloaded", "fetched".
    TransferLine(std::ostream& out, std::string verb) : out_(out), verb_(std::move(verb)) {}

    // total 0: not known yet.
    void update(std::uint64_t done, std::uint64_t total);
    // Ends the line, if one was drawn.
    void finish();

  private:
    std::ostream& out_;
    std::string verb_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn_{};
    bool drawn_ = false;
};

}  // namespace cellspot::cli
