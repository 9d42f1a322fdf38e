#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace cellspot::cli {

// lookup --batch: every row of a file of cells looked up, written as CSV, GeoJSON or KML.
struct BatchOptions {
    std::string file;  // or - for standard input
    std::string format = "csv";
    std::optional<std::string> db;
};

// Answers the rows on out and a summary on err, with data ages told as of now.
[[nodiscard]] int runBatch(const BatchOptions& options, long long now, std::ostream& out,
                           std::ostream& err);

}  // namespace cellspot::cli
