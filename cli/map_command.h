#pragma once

#include <CLI/CLI.hpp>

#include <ostream>

#include "cli/token_commands.h"
#include "core/clock.h"

namespace cellspot::cli {

// `map get`, `map list` and `map remove`: street map regions kept for offline use.
void addMapCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err,
                   const Clock& clock);

}  // namespace cellspot::cli
