#include "cli_app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <memory>
#include <regex>
#include <string_view>
#include <vector>

#include "celldb/database_path.h"
#include "cli/band_command.h"
#include "cli/help_formatter.h"
#include "cli/import_command.h"
#include "cli/learn_command.h"
#include "cli/line_wrap.h"
#include "cli/locate_command.h"
#include "cli/lookup_command.h"
#include "cli/map_command.h"
#include "cli/output_check.h"
#include "cli/serve_command.h"
#include "cli/status_command.h"
#include "cli/text_commands.h"
#include "cli/token_commands.h"
#include "cli/update_command.h"
#include "core/printable.h"
#include "core/settings.h"
#include "regionfetch/source_address.h"
#include "service/service_settings.h"
#include "update/opencellid_address.h"

namespace cellspot::cli {

namespace {

// The settings that name a path or an address: one that is not UTF-8 would name a file or
// host other than the one meant, so it stops every command (never showing its value).
bool settingsUsable(std::ostream& err) {
    constexpr std::array kPathSettings = {
        celldb::kDatabaseVariable, service::kTilesVariable, service::kOnlineMapVariable,
        kMapBaseVariable,          update::kSourceVariable, regionfetch::kMapSourceVariable};
    bool usable = true;
    for (const char* variable : kPathSettings) {
        if (const auto error = checkUtf8Setting(variable)) {
            err << "error: " << error->message() << '\n';
            usable = false;
        }
    }
    return usable;
}

// The command of that name; nullptr when there is none.
const CLI::App* commandNamed(const CLI::App& app, std::string_view name) {
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == name) {
            return command;
        }
    }
    return nullptr;
}

// Edits (insertions, deletions, substitutions) that turn one word into the other.
std::size_t editDistance(std::string_view from, std::string_view to) {
    std::vector<std::size_t> previous(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::vector<std::size_t> current(to.size() + 1);
        current[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t change = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, change});
        }
        previous = std::move(current);
    }
    return previous[to.size()];
}

// Words people try for what a command does under another name.
struct Synonym {
    std::string_view word;
    std::string_view command;
};
constexpr std::array kSynonyms = {
    Synonym{"batch", "lookup --batch FILE"},
    Synonym{"geolocate", "locate"},
    Synonym{"find", "lookup"},
    Synonym{"search", "lookup"},
    Synonym{"query", "lookup"},
    Synonym{"download", "update"},
    Synonym{"fetch", "update"},
    Synonym{"server", "serve"},
    Synonym{"info", "status"},
    Synonym{"position", "locate"},
};

// The command a near-miss word likely meant: a synonym, or a command one or two edits
// away; nullopt when none is close.
std::optional<std::string> likelyCommand(const CLI::App& app, std::string_view word) {
    for (const Synonym& synonym : kSynonyms) {
        if (synonym.word == word) {
            return std::string(synonym.command);
        }
    }
    constexpr std::size_t kMostEdits = 2;
    std::optional<std::string> best;
    std::size_t bestEdits = kMostEdits + 1;
    for (const CLI::App* command : app.get_subcommands({})) {
        const std::size_t edits = editDistance(word, command->get_name());
        if (edits < bestEdits && edits < command->get_name().size()) {
            best = command->get_name();
            bestEdits = edits;
        }
    }
    return best;
}

// "unknown command "x"; did you mean `cellspot-cli lookup`? The commands are ...".
std::string unknownCommandText(const CLI::App& app, const std::string& word) {
    std::string names;
    for (const CLI::App* command : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    std::string text = "unknown command \"" + escapeControls(word) + "\"";
    if (const auto likely = likelyCommand(app, word)) {
        text += "; did you mean: cellspot-cli " + *likely + "?";
    }
    return text + " The commands are " + names;
}

// A first argument that is neither an option nor a command, named in the error (the parser
// would only say that a command is required).
std::optional<std::string> unknownCommand(const CLI::App& app,
                                          const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[1].empty() || arguments[1].front() == '-') {
        return std::nullopt;
    }
    if (commandNamed(app, arguments[1]) != nullptr) {
        return std::nullopt;
    }
    return unknownCommandText(app, arguments[1]);
}

// The command's option a mistyped option likely meant: one that starts with it ("--cell"
// for "--cellid") or is one or two edits away; nullopt when none is close.
std::optional<std::string> likelyOption(const CLI::App& command, std::string_view typed) {
    constexpr std::size_t kMostEdits = 2;
    std::optional<std::string> best;
    std::size_t bestEdits = kMostEdits + 1;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            const std::string full = "--" + name;
            const std::size_t edits = full.starts_with(typed) ? 1 : editDistance(typed, full);
            if (edits < bestEdits) {
                best = full;
                bestEdits = edits;
            }
        }
    }
    return best;
}

// "unknown option --cell; did you mean --cellid?" for the first option of the command's
// arguments that it does not have and that is near one it has; nullopt for none.
std::optional<std::string> nearOptionText(const CLI::App& app,
                                          const std::vector<std::string>& arguments) {
    const CLI::App* command = arguments.size() < 2 ? nullptr : commandNamed(app, arguments[1]);
    if (command == nullptr) {
        return std::nullopt;
    }
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string typed = argument.substr(0, argument.find('='));
        if (!typed.starts_with("--") || typed.size() < 3) {
            continue;
        }
        bool known = false;
        for (const CLI::Option* option : command->get_options()) {
            known = known || option->check_lname(typed.substr(2));
        }
        if (known) {
            continue;
        }
        if (const auto likely = likelyOption(*command, typed)) {
            return "unknown option " + escapeControls(typed) + " for " + command->get_name() +
                   "; did you mean " + *likely + "?";
        }
    }
    return std::nullopt;
}

// The parser's "Could not convert: --earfcn = abc" as "--earfcn \"abc\": expected a number";
// any other conversion message as it came.
std::string conversionText(const std::string& message) {
    static const std::regex kCouldNot("Could not convert: (\\S+) = (.*)");
    std::smatch parts;
    if (!std::regex_match(message, parts, kCouldNot)) {
        return escapeControls(message);
    }
    return parts[1].str() + " \"" + escapeControls(parts[2].str()) + "\": expected a number";
}

// `overview` is the program's help, filled in once every command is there (once a command
// is chosen, the parser's help is that command's).
// `help COMMAND` shows what `COMMAND --help` shows.
void addHelpCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err,
                    const std::shared_ptr<const std::string>& overview) {
    auto* command = app.add_subcommand("help", "Show the commands, or one command's options");
    auto name = std::make_shared<std::string>();
    command->add_option("command", *name, "The command to explain");
    command->callback([overview, name, &app, &run, &out, &err] {
        run = [overview, name, &app, &out, &err] {
            if (name->empty()) {
                out << *overview;
                return kExitOk;
            }
            const CLI::App* chosen = commandNamed(app, *name);
            if (chosen == nullptr) {
                err << "error: " << unknownCommandText(app, *name) << '\n';
                return kExitBadInput;
            }
            out << chosen->help(app.get_name());
            return kExitOk;
        };
    });
}

int runCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const Clock& clock) {
    CLI::App app("CellSpot: find where a mobile network cell stands, on a map or as coordinates",
                 "cellspot-cli");
    app.formatter(std::make_shared<HelpFormatter>());
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("cellspot-cli ") + CELLSPOT_VERSION);
    Runner run;
    // What most people do first comes first; the token tools last.
    addLookupCommand(app, run, out, err, clock);
    addUpdateCommand(app, run, out, err, clock);
    addLocateCommand(app, run, out, err);
    addServeCommand(app, run, out, err);
    addImportCommand(app, run, out, err);
    addLearnCommand(app, run, out, err);
    addMapCommand(app, run, out, err, clock);
    addStatusCommand(app, run, out, err, clock);
    addBandCommand(app, run, out, err);
    addSealCommand(app, run, out, err);
    addOpenCommand(app, run, out, err);
    addAddressCommand(app, run, out, err);
    addEscapeCommand(app, run, out, err);
    addUnescapeCommand(app, run, out, err);
    addGbkEncodeCommand(app, run, out, err);
    auto overview = std::make_shared<std::string>();
    addHelpCommand(app, run, out, err, overview);
    *overview = app.help();
    if (const auto unknown = unknownCommand(app, arguments)) {
        err << "error: " << *unknown << '\n';
        return kExitBadInput;
    }

    // CLI11 takes the arguments after the program name, last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    if (!reversed.empty()) {
        reversed.pop_back();
    }
    try {
        app.parse(reversed);
    } catch (const CLI::ConversionError& error) {
        err << "error: " << conversionText(error.what()) << '\n';
        return kExitBadInput;
    } catch (const CLI::ParseError& error) {
        if (const auto near = nearOptionText(app, arguments)) {
            err << "error: " << *near << '\n';
            return kExitBadInput;
        }
        const int status = app.exit(error, out, err);
        return status == 0 ? kExitOk : kExitBadInput;
    }
    if (!settingsUsable(err)) {
        return kExitBadInput;
    }
    if (!run) {
        return kExitBadInput;
    }
    try {
        return run();
    } catch (const std::exception& error) {
        return reportFailure(error, err);
    }
}

}  // namespace

int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
           const Clock& clock) {
    // Messages are for people: every line stays under 100 columns.
    const ScopedLineWrap wrappedErr(err);
    // Whatever the command, its answer counts only once it reached its output.
    return checkedOutput(runCommand(arguments, out, err, clock), out, err);
}

int reportFailure(const std::exception& error, std::ostream& err) {
    err << "error: " << escapeControls(error.what()) << '\n';
    return kExitRefused;
}

}  // namespace cellspot::cli
