#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"

namespace cellspot::cli::testing_support {

// What one command line gave: its status and what it wrote to each stream.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the command line in this process, the program name put first.
inline CliRun runWith(std::vector<std::string> arguments, const Clock& clock = systemClock()) {
    arguments.insert(arguments.begin(), "cellspot-cli");
    std::ostringstream out;
    std::ostringstream err;
    const int status = runCli(arguments, out, err, clock);
    return {status, out.str(), err.str()};
}

// The text with each line break and the indent after it read as one space, so a phrase is
// found wherever a long line was wrapped.
inline std::string joined(const std::string& text) {
    static const std::regex kBreak("\n +");
    return std::regex_replace(text, kBreak, " ");
}

}  // namespace cellspot::cli::testing_support
