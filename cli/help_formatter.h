#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace cellspot::cli {

// The parser's help with every description wrapped so no line reaches 100 columns: an
// option's or a command's description goes on under its own column, the command's own
// description under two spaces.
class HelpFormatter : public CLI::Formatter {
  public:
    [[nodiscard]] std::string make_option_desc(const CLI::Option* option) const override;
    [[nodiscard]] std::string make_subcommand(const CLI::App* command) const override;
    [[nodiscard]] std::string make_description(const CLI::App* app) const override;

  private:
    [[nodiscard]] std::string wrapInColumn(const std::string& description) const;
};

}  // namespace cellspot::cli
