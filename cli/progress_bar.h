#pragma once

#include <chrono>
#include <ostream>

#include "celldb/importer.h"

namespace cellspot::cli {

// A one-line progress bar for a terminal: bytes read of the total and rows per second.
class ProgressBar {
  public:
    explicit ProgressBar(std::ostream& out) : out_(out) {}

    void update(const celldb::ImportProgress& progress);
    // Ends the bar's line, if one was drawn.
    void finish();

  private:
    std::ostream& out_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool drawn_ = false;
};

}  // namespace cellspot::cli
