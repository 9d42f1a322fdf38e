#include "serve_command.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "celldb/database_check.h"
#include "celldb/database_path.h"
#include "cli/cli_app.h"
#include "cli/line_wrap.h"
#include "cli/output_check.h"
#include "cli/text_argument.h"
#include "core/printable.h"
#include "core/settings.h"
#include "service/map_service.h"
#include "service/proof_key.h"
#include "web/host_check.h"

namespace cellspot::cli {
namespace {

constexpr auto kStopGrace = std::chrono::milliseconds(900);

struct ServeOptions {
    std::string listen = "127.0.0.1:8437";
    std::optional<std::string> db;
    std::vector<std::string> hostNames;  // answered besides the loopback names
    bool acceptSubmissions = false;
    std::uint64_t mostObservations = service::kDefaultMostObservations;
};

// The settings the service cannot start without, read from the environment; nullopt when
// one is wrong (said on err).
struct RequiredSettings {
    std::u16string sealingKey;
    int gnbBits = 0;
};

std::optional<RequiredSettings> requiredSettings(std::ostream& err) {
    const auto key = usableSetting(sealingKey(), err);
    const celldb::GnbBitsSetting gnbBits = celldb::gnbBitsFromEnvironment();
    if (const auto* error = std::get_if<std::string>(&gnbBits)) {
        err << "error: " << *error << '\n';
    }
    if (!key || !std::holds_alternative<int>(gnbBits)) {
        return std::nullopt;
    }
    return RequiredSettings{*key, std::get<int>(gnbBits)};
}

// SIGINT and SIGTERM, blocked from here on so that they wait for sigwait.
sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

service::ServiceConfig configFor(const ServeOptions& options, RequiredSettings settings,
                                 std::ostream& err) {
    service::ServiceConfig config{std::move(settings.sealingKey), celldb::databasePath(options.db),
                                  service::tileSourceFromEnvironment(), settings.gnbBits};
    config.extraHostNames = options.hostNames;
    const auto proofKey = service::loadProofKey(service::defaultProofKeyFile());
    if (const auto* problem = std::get_if<std::string>(&proofKey)) {
        err << "warning: " << escapeControls(*problem)
            << "; the window cannot tell this service is yours and serves on its own\n";
    } else {
        config.proofKey = std::get<std::u16string>(proofKey);
    }
    config.acceptSubmissions = options.acceptSubmissions;
    config.mostObservations = options.mostObservations;
    return config;
}

// The service bound to its address, its problems told on err; the exit code when it
// cannot serve.
std::optional<int> bindService(service::MapService& mapService,
                               const service::ListenAddress& address, std::ostream& err) {
    // A package asked for and not there would leave every page without its tiles.
    if (const auto& problem = mapService.tilePackageProblem()) {
        err << "error: " << service::kTilesVariable << ": " << escapeControls(*problem) << '\n';
        return kExitBadInput;
    }
    for (const std::string& problem : mapService.problems()) {
        err << "warning: " << escapeControls(problem) << '\n';
    }
    if (const auto error = mapService.bind(address)) {
        err << "error: " << *error << '\n';
        return kExitRefused;
    }
    if (!web::isLoopback(address.host)) {
        err << "note: listening on " << address.host
            << ", reachable from other machines; the default is 127.0.0.1\n";
    }
    return std::nullopt;
}

// Tells where the service answers; false when that could not be written.
bool announce(std::ostream& out, const service::ListenAddress& address, int port,
              const ServeOptions& options) {
    // An IPv6 address is written in brackets, as in a URL.
    const bool ipv6 = address.host.find(':') != std::string::npos;
    {
        const ScopedLineWrap wrapped(out);
        out << "CellSpot map service on http://" << (ipv6 ? "[" : "") << address.host
            << (ipv6 ? "]" : "") << ':' << port << "/ (database "
            << celldb::databasePath(options.db) << "); Ctrl+C stops it\n";
    }
    // Whoever started the service reads its address there: unwritten, it is unreachable.
    return !outputProblem(out);
}

// Serves until SIGINT or SIGTERM, which are taken synchronously so the server stops
// cleanly instead of inside a signal handler.
int runServe(const ServeOptions& options, std::ostream& out, std::ostream& err) {
    const auto address = service::parseListenAddress(options.listen);
    if (!address) {
        err << "error: --listen \"" << options.listen << "\" is not HOST:PORT\n";
        return kExitBadInput;
    }
    auto settings = requiredSettings(err);
    if (!settings) {
        return kExitBadInput;
    }
    // Opened only by the first request: a path that is no database is refused now, not
    // answered with an internal error on every page.
    if (const auto problem = celldb::databaseProblem(celldb::databasePath(options.db))) {
        err << "error: " << escapeControls(*problem) << '\n';
        return kExitRefused;
    }
    const sigset_t stopSignals = blockStopSignals();
    service::MapService mapService(configFor(options, std::move(*settings), err));
    if (const auto exitCode = bindService(mapService, *address, err)) {
        return *exitCode;
    }
    if (!announce(out, *address, mapService.port(), options)) {
        return kExitRefused;  // the command runner says why
    }
    mapService.start();
    int received = 0;
    sigwait(&stopSignals, &received);
    // Whatever a thread is doing (a slow disk, a query), the service is gone within a
    // second of the signal.
    std::thread([] {
        std::this_thread::sleep_for(kStopGrace);
        std::_Exit(kExitOk);
    }).detach();
    mapService.stop();
    return kExitOk;
}

}  // namespace

void addServeCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    auto options = std::make_shared<ServeOptions>();
    auto* command = app.add_subcommand("serve", "Serve map pages for map addresses");
    command->add_option("--listen", options->listen, "HOST:PORT to listen on")
        ->capture_default_str();
    command->add_option("--db", options->db, "Cell database file");
    command->add_option("--host-name", options->hostNames,
                        "A name the service answers to besides 127.0.0.1, localhost and [::1] "
                        "(on loopback, requests for other names are refused)");
    command->add_flag("--accept-submissions", options->acceptSubmissions,
                      "Take POST /v2/geosubmit also when not listening on loopback");
    command
        ->add_option("--max-observations", options->mostObservations,
                     "Refuse submissions once the database holds this many observations")
        ->envname("CELLSPOT_MAX_OBSERVATIONS")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runServe(*options, out, err); };
    });
}

}  // namespace cellspot::cli
