#pragma once

#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/token_commands.h"

namespace cellspot::cli {

// band --arfcn N | --earfcn N | --nrarfcn N: the band and carrier frequencies of a channel.
void addBandCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err);

}  // namespace cellspot::cli
