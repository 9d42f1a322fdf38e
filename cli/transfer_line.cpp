/*
 * Redraws a single line by starting each draw with a carriage return and leaving the newline to
 * finish, which must be called before anything else is written to the stream.
 */
#include "transfer_line.h"

#include <array>
#include <cstdio>

namespace cellspot::cli {

void TransferLine::update(std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // Calls that come too soon are dropped, the last one included, so the line can end short of
    // the total.
    if (now - lastDrawn_ < std::chrono::milliseconds(200)) {
        return;
    }
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string planned = total > 0 ? std::to_string(total / 1'000'000) : "?";
    std::array<char, 120> line{};
    std::snprintf(line.data(), line.size(), "\r%s %.1f of %s MB  %.1f MB/s ", verb_.c_str(),
                  static_cast<double>(done) / 1e6, planned.c_str(),
                  seconds > 0 ? static_cast<double>(done) / 1e6 / seconds : 0.0);
    out_ << line.data() << std::flush;
    drawn_ = true;
}

void TransferLine::finish() {
    if (drawn_) {
        out_ << '\n';
        // Makes a second finish write nothing until update draws again.
        drawn_ = false;
    }
}

}  // namespace cellspot::cli
