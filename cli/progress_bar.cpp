/*
 * Draws an import's progress as one terminal line, redrawn in place by starting each write with a
 * carriage return and leaving out the newline. Writes are flushed, since without a newline the
 * text could sit in the stream's buffer. drawn_ links the calls: update sets it, and finish uses
 * it to end the line once.
 */
#include "progress_bar.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/printable.h"

namespace cellspot::cli {

void ProgressBar::update(const celldb::ImportProgress& progress) {
    constexpr int kWidth = 20;  // the whole line stays under 100 columns
    if (progress.indexing) {
        // The bar's line is still open, so a newline keeps it on screen above this message.
        out_ << (drawn_ ? "\n" : "") << "building the position index..." << std::flush;
        drawn_ = true;
        return;
    }
    // For an import, reading and sorting fill the first half of the bar, writing the second.
    const double read = progress.bytesTotal > 0
                            ? std::min(1.0, static_cast<double>(progress.bytesRead) /
                                                static_cast<double>(progress.bytesTotal))
                            : 0.0;
    const double written = progress.rowsToWrite > 0 ? static_cast<double>(progress.rowsWritten) /
                                                          static_cast<double>(progress.rowsToWrite)
                                                    : 0.0;
    const double fraction = progress.writesAfterReading ? (read + written) / 2 : read;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(progress.rowsRead) / seconds : 0;
    // Rounds down, so the last # appears only at the full fraction. With reading done and 30 of
    // 120 rows written, the fraction is (1 + 0.25) / 2 = 0.625: 12 # and 8 dots beside 62.5%.
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::array<char, 160> line{};
    std::snprintf(line.data(), line.size(), "\r%s [%s] %5.1f%%  %.1f/%.1f MB  %.0f rows/s ",
                  escapeControls(progress.file.substr(0, 30)).c_str(), bar.c_str(), fraction * 100,
                  static_cast<double>(progress.bytesRead) / 1e6,
                  static_cast<double>(progress.bytesTotal) / 1e6, rate);
    out_ << line.data() << std::flush;
    drawn_ = true;
}

void ProgressBar::finish() {
    if (drawn_) {
        out_ << '\n';
        drawn_ = false;
    }
}

}  // namespace cellspot::cli
