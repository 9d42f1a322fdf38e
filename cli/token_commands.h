#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <ostream>

namespace cellspot::cli {

// Each add function registers one subcommand; its run sets the exit status.
using Runner = std::function<int()>;

void addSealCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err);
void addOpenCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err);
void addAddressCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err);

}  // namespace cellspot::cli
