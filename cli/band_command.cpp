/*
 * Tells which bands a channel number lies in, for one of three numbering schemes. addBandCommand
 * declares the options, and its parse callback only stores a call of runBand in run, so the answer
 * is worked out when the caller invokes run. Matches go to out and a channel without a band goes
 * to err with a refusing exit code.
 */
#include "band_command.h"

#include <memory>
#include <optional>

#include "bands/radio_band.h"
#include "cli/cli_app.h"
#include "cli/line_wrap.h"

namespace cellspot::cli {
namespace {

struct BandOptions {
    std::optional<std::int64_t> arfcn;
    std::optional<std::int64_t> earfcn;
    std::optional<std::int64_t> nrArfcn;
};

int runBand(const BandOptions& options, std::ostream& out, std::ostream& err) {
    const ScopedLineWrap wrapped(out);
    // The last branch reads nrArfcn without a test: require_option(1) below lets exactly one
    // option through, so it must be the one that is set.
    const auto [name, channel, matches] =
        options.arfcn ? std::tuple{"ARFCN", *options.arfcn, bands::gsmBands(*options.arfcn)}
        : options.earfcn
            ? std::tuple{"EARFCN", *options.earfcn, bands::lteBands(*options.earfcn)}
            : std::tuple{"NR-ARFCN", *options.nrArfcn, bands::nrBands(*options.nrArfcn)};
    // An EARFCN with no downlink match is tried as an uplink one: 19575 is reported with downlink
    // 19575 - 18000 = 1575 and counts as a success. Without an uplink match either, control falls
    // through to the error below.
    if (matches.empty() && options.earfcn) {
        // A phone's engineering screen may show the uplink EARFCN.
        const auto uplink = bands::lteUplinkBands(channel);
        for (const bands::BandMatch& match : uplink) {
            constexpr std::int64_t kUplinkOffset = 18000;
            out << name << ' ' << channel
                << " is an uplink channel: " << bands::describeInEnglish(match)
                << " (its downlink is EARFCN " << channel - kUplinkOffset << ")\n";
        }
        if (!uplink.empty()) {
            return kExitOk;
        }
    }
    if (matches.empty()) {
        err << "error: " << name << ' ' << channel << " lies in no known band\n";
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
    // CLI11's own check names its range up to the largest double: 309 digits.
    const CLI::Validator channelNumber(
        [](const std::string& text) {
            // An empty string means the text is accepted. Only empty text and a leading minus are
            // refused here; "abc" passes and fails later, when CLI11 converts it to an integer.
            return !text.empty() && text.front() != '-' ? std::string()
                                                        : "a channel number is 0 or more";
        },
        "CHANNEL");
    auto* arfcn = command->add_option("--arfcn", options->arfcn, "GSM ARFCN")->check(channelNumber);
    auto* earfcn =
        command
            ->add_option("--earfcn", options->earfcn, "LTE EARFCN (downlink, or uplink from 18000)")
            ->check(channelNumber);
    auto* nrArfcn =
        command->add_option("--nrarfcn", options->nrArfcn, "NR-ARFCN")->check(channelNumber);
    // CLI11 records an exclusion on both options, so these three calls cover all three pairs.
    arfcn->excludes(earfcn)->excludes(nrArfcn);
    earfcn->excludes(nrArfcn);
    command->require_option(1);
    // options is captured by value so that the shared struct outlives this function; the
    // references must stay valid until the stored call has run.
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runBand(*options, out, err); };
    });
}

}  // namespace cellspot::cli
