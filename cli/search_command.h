#pragma once

#include <ostream>
#include <string>

// lookup --query TEXT: one text in any shape a cell identity is written in, or a place name.
namespace cellspot::cli {

struct SearchCommandOptions {
    std::string query;
    std::string databasePath;
    int gnbBits = 24;
    bool json = false;
};

// Prints what the text was read as and the cells (or place) it names. Exits kExitOk when
// something was found, kExitRefused when the text was read but names nothing known,
// kExitBadInput when it could not be read.
[[nodiscard]] int runSearch(const SearchCommandOptions& options, std::ostream& out,
                            std::ostream& err);

}  // namespace cellspot::cli
