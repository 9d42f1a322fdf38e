/*
 * Declares the function that adds the learn subcommand to the app.
 */
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>

#include "cli/token_commands.h"

namespace cellspot::cli {

void addLearnCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err);

}  // namespace cellspot::cli
