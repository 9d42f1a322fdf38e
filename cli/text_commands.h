/*
 * Declares the registration of the text-to-text subcommands; run and the streams are kept by
 * reference, so they must outlive parsing and the job.
 */
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>

#include "cli/token_commands.h"

namespace cellspot::cli {

void addEscapeCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err);
void addUnescapeCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err);
void addGbkEncodeCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err);

}  // namespace cellspot::cli
