#include "cli_app.h"

#include <CLI/CLI.hpp>
#include <array>

#include "celldb/database_path.h"
#include "cli/celldb_commands.h"
#include "cli/locate_command.h"
#include "cli/serve_command.h"
#include "cli/status_command.h"
#include "cli/text_commands.h"
#include "cli/token_commands.h"
#include "cli/update_command.h"
#include "core/settings.h"
#include "service/service_settings.h"
#include "update/opencellid_address.h"

namespace cellspot::cli {

namespace {

// The settings that name a path or an address: one that is not UTF-8 would name a file or
// host other than the one meant, so it stops every command (never showing its value).
bool settingsUsable(std::ostream& err) {
    constexpr std::array kPathSettings = {celldb::kDatabaseVariable, service::kTilesVariable,
                                          service::kOnlineMapVariable, kMapBaseVariable,
                                          update::kSourceVariable};
    bool usable = true;
    for (const char* variable : kPathSettings) {
        if (const auto error = checkUtf8Setting(variable)) {
            err << "error: " << error->message() << '\n';
            usable = false;
        }
    }
    return usable;
}

}  // namespace

int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    CLI::App app("CellSpot: seal cell lookups and open map addresses", "cellspot-cli");
    app.require_subcommand(1);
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
