#pragma once

#include <CLI/CLI.hpp>

#include <ostream>

#include "cli/token_commands.h"
#include "core/clock.h"

namespace cellspot::cli {

// status tells the data's age on the day clock shows.
void addStatusCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err,
                      const Clock& clock);

}  // namespace cellspot::cli
