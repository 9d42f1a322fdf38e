/*
 * CLI11 calls these overrides while it builds help text; option and subcommand texts are wrapped
 * to the room right of the description column, and an app's own description goes through wrapLines
 * instead.
 */
#include "help_formatter.h"

#include <sstream>

#include "core/display_text.h"

namespace cellspot::cli {

// The parser indents each line after a "\n" of a description to the description's column.
std::string HelpFormatter::wrapInColumn(const std::string& description) const {
    const std::size_t column = get_column_width();
    // The subtraction is unsigned, so a column past the limit would give a huge width; 1 keeps it
    // small.
    const std::size_t room = kMostLineColumns > column ? kMostLineColumns - column : 1;
    return wrapLine(description, room, 0);
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    return wrapInColumn(CLI::Formatter::make_option_desc(option));
}

std::string HelpFormatter::make_subcommand(const CLI::App* command) const {
    std::stringstream out;
    CLI::detail::format_help(out, command->get_display_name(true),
                             wrapInColumn(command->get_description()), get_column_width());
    return out.str();
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    return wrapLines(CLI::Formatter::make_description(app));
}

}  // namespace cellspot::cli
