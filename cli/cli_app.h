#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cellspot::cli {

// Exit statuses shared by every subcommand.
enum ExitStatus : int {
    kExitOk = 0,
    kExitRefused = 1,   // a token that does not open
    kExitBadInput = 2,  // bad arguments or input; nothing was printed on out
};

// Runs the command line with arguments (program name first), writing results to out
// and messages to err; returns the exit status.
[[nodiscard]] int runCli(const std::vector<std::string>& arguments, std::ostream& out,
                         std::ostream& err);

}  // namespace cellspot::cli
