#include "cli_app.h"

#include <CLI/CLI.hpp>
#include <array>
#include <memory>

#include "celldb/database_path.h"
#include "cli/band_command.h"
#include "cli/celldb_commands.h"
#include "cli/locate_command.h"
#include "cli/map_command.h"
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
    constexpr std::array kPathSettings = {celldb::kDatabaseVariable, service::kTilesVariable,
                                          service::kOnlineMapVariable, kMapBaseVariable,
                                          update::kSourceVariable,
                                          regionfetch::kMapSourceVariable};
    bool usable = true;
    for (const char* variable : kPathSettings) {
        if (const auto error = checkUtf8Setting(variable)) {
            err << "error: " << error->message() << '\n';
            usable = false;
        }
    }
    return usable;
}

// A first argument that is neither an option nor a command, named in the error (the parser
// would only say that a command is required).
std::optional<std::string> unknownCommand(const CLI::App& app,
                                          const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[1].empty() || arguments[1].front() == '-') {
        return std::nullopt;
    }
    std::string names;
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == arguments[1]) {
            return std::nullopt;
        }
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    return "unknown command \"" + escapeControls(arguments[1]) + "\"; the commands are " + names;
}

// `overview` is the program's help, filled in once every command is there (once a command
// is chosen, the parser's help is that command's).
void addHelpCommand(CLI::App& app, Runner& run, std::ostream& out,
                    const std::shared_ptr<const std::string>& overview) {
    auto* command = app.add_subcommand("help", "Show the commands and what each does");
    command->callback([overview, &run, &out] {
        run = [overview, &out] {
            out << *overview;
            return kExitOk;
        };
    });
}

}  // namespace

int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    CLI::App app("CellSpot: seal cell lookups and open map addresses", "cellspot-cli");
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("cellspot-cli ") + CELLSPOT_VERSION);
    Runner run;
    addSealCommand(app, run, out, err);
    addOpenCommand(app, run, out, err);
    addAddressCommand(app, run, out, err);
    addEscapeCommand(app, run, out, err);
    addUnescapeCommand(app, run, out, err);
    addGbkEncodeCommand(app, run, out, err);
    addImportCommand(app, run, out, err);
    addLookupCommand(app, run, out, err);
    addLocateCommand(app, run, out, err);
    addServeCommand(app, run, out, err);
    addUpdateCommand(app, run, out, err);
    addStatusCommand(app, run, out, err);
    addBandCommand(app, run, out, err);
    addMapCommand(app, run, out, err);
    auto overview = std::make_shared<std::string>();
    addHelpCommand(app, run, out, overview);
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
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error, out, err);
        return status == 0 ? kExitOk : kExitBadInput;
    }
    if (!settingsUsable(err)) {
        return kExitBadInput;
    }
    return run ? run() : kExitBadInput;
}

}  // namespace cellspot::cli
