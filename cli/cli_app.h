#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"

namespace cellspot::cli {

// Exit statuses shared by every subcommand.
enum ExitStatus : int {
    kExitOk = 0,
    kExitRefused = 1,   // a token that does not open
    kExitBadInput = 2,  // bad arguments or input; nothing was printed on out
};

// The one way a command reports a failure it cannot go on from: "error: " and the
// exception's message with control characters escaped (a message may quote a file name
// or a server's words, which must not steer the terminal). Returns kExitRefused.
[[nodiscard]] int reportFailure(const std::exception& error, std::ostream& err);

// Runs the command line with arguments (program name first), writing results to out
// and messages to err; returns the exit status. Commands that tell the data's age read the
// day from clock.
[[nodiscard]] int runCli(const std::vector<std::string>& arguments, std::ostream& out,
                         std::ostream& err, const Clock& clock = systemClock());

}  // namespace cellspot::cli
