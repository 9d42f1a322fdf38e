#pragma once

#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/token_commands.h"

namespace cellspot::cli {

// cellspot-cli locate [--json] [--db PATH] FILE|-: a geolocation request in, one position out.
void addLocateCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err);

}  // namespace cellspot::cli
