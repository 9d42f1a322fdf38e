#pragma once

#include <CLI/CLI.hpp>

#include <ostream>

#include "cli/token_commands.h"
#include "core/clock.h"

namespace cellspot::cli {

// Lookups tell the data's age on the day clock shows.
void addLookupCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err,
                      const Clock& clock);

}  // namespace cellspot::cli
