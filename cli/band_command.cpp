#include "band_command.h"

#include <memory>
#include <optional>

#include "bands/radio_band.h"
#include "cli/cli_app.h"

namespace cellspot::cli {
namespace {

struct BandOptions {
    std::optional<std::int64_t> arfcn;
    std::optional<std::int64_t> earfcn;
    std::optional<std::int64_t> nrArfcn;
};

int runBand(const BandOptions& options, std::ostream& out, std::ostream& err) {
    const auto [name, channel, matches] =
        options.arfcn ? std::tuple{"ARFCN", *options.arfcn, bands::gsmBands(*options.arfcn)}
        : options.earfcn
            ? std::tuple{"EARFCN", *options.earfcn, bands::lteBands(*options.earfcn)}
            : std::tuple{"NR-ARFCN", *options.nrArfcn, bands::nrBands(*options.nrArfcn)};
    if (matches.empty()) {
        err << "error: " << name << ' ' << channel << " lies in no known downlink band\n";
        return kExitRefused;
    }
    for (const bands::BandMatch& match : matches) {
        out << name << ' ' << channel << ": " << bands::describeInEnglish(match) << '\n';
    }
    return kExitOk;
}

}  // namespace

void addBandCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    auto options = std::make_shared<BandOptions>();
    auto* command =
        app.add_subcommand("band", "Band and carrier frequencies of a GSM, LTE or NR channel");
    auto* arfcn =
        command->add_option("--arfcn", options->arfcn, "GSM ARFCN")->check(CLI::NonNegativeNumber);
    auto* earfcn = command->add_option("--earfcn", options->earfcn, "LTE EARFCN (downlink)")
                       ->check(CLI::NonNegativeNumber);
    auto* nrArfcn = command->add_option("--nrarfcn", options->nrArfcn, "NR-ARFCN")
                        ->check(CLI::NonNegativeNumber);
    arfcn->excludes(earfcn)->excludes(nrArfcn);
    earfcn->excludes(nrArfcn);
    command->require_option(1);
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runBand(*options, out, err); };
    });
}

}  // namespace cellspot::cli
