/*
 * Carries out the commands for street map regions kept offline. addMapCommand registers get, list
 * and remove; while the arguments are parsed, their callbacks only store a closure in run, so the
 * work waits until run is called. A get settles its area, source and name first, then fetchRegion
 * cuts the region into the default maps folder, calling back for progress, the planned size and
 * consent. Results go to out; errors, notes, questions and progress go to err, and the closures
 * return the exit status.
 */
#include "map_command.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/cli_app.h"
#include "cli/line_wrap.h"
#include "cli/transfer_line.h"
#include "core/dates.h"
#include "core/plural.h"
#include "core/printable.h"
#include "places/place_names.h"
#include "places/place_source.h"
#include "places/region_file.h"
#include "regionfetch/maps_folder.h"
#include "regionfetch/region_fetch.h"
#include "regionfetch/region_info.h"
#include "regionfetch/source_address.h"

namespace cellspot::cli {
namespace {

// Counted in decimal megabytes like megabytes(), so a refusal reads "more than 200.0 MB". The help
// of --yes names the same 200 MB in words of its own and must change with it.
constexpr std::uint64_t kAskAboveBytes = 200'000'000;

// Filled by CLI11 through references to its fields. An empty optional means the option was not
// given; the initial values of the two times are also what the help shows as defaults.
struct MapGetOptions {
    std::optional<std::string> bbox;
    std::optional<std::string> place;
    std::optional<int> maxZoom;
    std::optional<std::string> from;
    std::optional<std::string> name;
    std::optional<std::string> caFile;
    bool yes = false;
    bool restart = false;
    long timeLimitSeconds = 6L * 3600;
    long stallSeconds = 30;
};

// 1 MB is 1,000,000 bytes here, not 1,048,576: 12,340,000 bytes read "12.3 MB".
std::string megabytes(std::uint64_t bytes) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text.data();
}

// The region to fetch and its default name, from --bbox or --place.
struct Area {
    regionfetch::Bbox box;
    std::string name;
    std::string described;
};

// Gives the area or an error text. --bbox is looked at first; without it --place is dereferenced
// with no further test, so one of the two must be set, which the callback in addGetCommand makes
// sure of.
std::variant<Area, std::string> areaOf(const MapGetOptions& options) {
    if (options.bbox) {
        auto box = regionfetch::parseBbox(*options.bbox);
        if (auto* error = std::get_if<std::string>(&box)) {
            return "--bbox: " + *error;
        }
        const auto& read = std::get<regionfetch::Bbox>(box);
        std::string name = regionfetch::formatBbox(read);
        // The box doubles as the region's default name, with the commas replaced: 1,2,3,4 becomes
        // 1_2_3_4. The described text keeps the commas.
        std::replace(name.begin(), name.end(), ',', '_');
        return Area{read, name, regionfetch::formatBbox(read)};
    }
    std::vector<places::Region> regions;
    try {
        // A failure to read the place data arrives as an exception; it is turned into an error
        // text here, like the other failures of this function.
        regions = places::readRegionFile(places::PlaceSource::defaultPath());
    } catch (const std::exception& error) {
        return std::string("--place needs the place data: ") + error.what();
    }
    auto found = places::findNamedArea(regions, *options.place);
    if (auto* error = std::get_if<std::string>(&found)) {
        return *error;
    }
    const auto& area = std::get<places::NamedArea>(found);
    // The corners are in ten-millionths of a degree, so 1201234567 becomes 120.1234567; they go in
    // as west, south, east, north.
    const regionfetch::Bbox box{area.box.low.lon / 1e7, area.box.low.lat / 1e7,
                                area.box.high.lon / 1e7, area.box.high.lat / 1e7};
    // Only the last word becomes the default name: "浙江省 杭州市" gives "杭州市", and a name without a
    // space is used whole.
    const auto space = area.name.rfind(' ');
    return Area{box, space == std::string::npos ? area.name : area.name.substr(space + 1),
                area.name + " (" + regionfetch::formatBbox(box) + ")"};
}

// --from wins over the environment variable. A variable set to an empty text counts as not set, so
// the user is then told how to name a source.
std::variant<regionfetch::SourceAddress, std::string> sourceOf(const MapGetOptions& options) {
    std::optional<std::string> address = options.from;
    if (!address) {
        const char* setting = std::getenv(regionfetch::kMapSourceVariable);
        if (setting != nullptr && *setting != '\0') {
            address = setting;
        }
    }
    if (!address) {
        return std::string("no map source: set ") + regionfetch::kMapSourceVariable +
               " (or give --from) to the http:// or https:// address of a PMTiles v3 archive "
               "of OpenStreetMap data, such as a daily planet build of the Protomaps basemap, "
               "or give --from FILE to cut it from a PMTiles file on this machine "
               "(see docs/offline-maps.md)";
    }
    // Only --from may name a file on this machine; the variable's value goes to parseSourceAddress
    // whatever it looks like.
    if (options.from && !regionfetch::looksLikeAddress(*address)) {
        return regionfetch::localSource(*address);
    }
    return regionfetch::parseSourceAddress(*address);
}

// Asks on the terminal; without one, refuses.
bool confirmSize(const regionfetch::CutEstimate& estimate, bool terminal, std::ostream& err) {
    err << "the region holds " << megabytes(estimate.tileBytes) << " of tiles ("
        << counted(static_cast<std::int64_t>(estimate.tiles), "tile") << ", "
        << counted(static_cast<std::int64_t>(estimate.requests), "request") << ")";
    if (!terminal) {
        err << ", more than " << megabytes(kAskAboveBytes) << ": give --yes to fetch it\n";
        return false;
    }
    err << ". Fetch it? [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Anything else declines, such as "Yes" with a capital or the empty text left by end of input.
    return answer == "y" || answer == "Y" || answer == "yes";
}

void printFetched(const regionfetch::FetchedRegion& fetched, const Area& area,
                  const regionfetch::RangeReader& reader, std::ostream& out) {
    const regionfetch::CutResult& cut = fetched.cut;
    const ScopedLineWrap wrapped(out);
    out << "region:    " << escapeControls(area.described) << '\n'
        << "file:      " << escapeControls(fetched.path.string()) << '\n'
        << "area:      " << regionfetch::formatBbox(cut.bounds) << '\n'
        << "zooms:     " << cut.minZoom << " to " << cut.maxZoom << '\n'
        << "tiles:     " << cut.tiles << " (" << megabytes(cut.fileBytes) << ")\n"
        << "fetched:   " << megabytes(reader.bytesReceived()) << " in "
        << counted(static_cast<std::int64_t>(reader.requests()), "request") << " from "
        << escapeControls(reader.source().shown) << '\n';
}

// Checks area, source and name before anything is fetched, each failure ending with kExitBadInput.
// Failures after that give kExitRefused, except a declined size, which also counts as bad input.
int runMapGet(const MapGetOptions& options, std::ostream& out, std::ostream& err,
              const Clock& clock) {
    auto area = areaOf(options);
    if (auto* error = std::get_if<std::string>(&area)) {
        err << "error: " << escapeControls(*error) << '\n';
        return kExitBadInput;
    }
    auto source = sourceOf(options);
    if (auto* error = std::get_if<std::string>(&source)) {
        err << "error: " << escapeControls(*error) << '\n';
        return kExitBadInput;
    }
    const Area& region = std::get<Area>(area);
    const std::string name = options.name.value_or(region.name);
    if (auto error = regionfetch::regionNameError(name)) {
        err << "error: " << *error << '\n';
        return kExitBadInput;
    }
    // isatty only tells about the process's own descriptor, so err must be std::cerr itself; any
    // other stream is treated as no terminal.
    const bool onTerminal = &err == &std::cerr && isatty(STDERR_FILENO) != 0;
    // A question needs both ends, stderr to show it and stdin to answer it. With piped input
    // confirmSize therefore refuses and points to --yes.
    const bool canAsk = onTerminal && isatty(STDIN_FILENO) != 0;
    TransferLine line(err, "fetched");
    // Declared before the callbacks that hold references to it: request.planned writes the
    // expected bytes and settings.received reads them. Until the estimate comes, the progress line
    // gets 0 as its total.
    std::uint64_t planned = 0;
    regionfetch::FetchSettings settings;
    settings.caFile = options.caFile.value_or("");
    settings.clock = &clock;
    settings.timeLimit = std::chrono::seconds(options.timeLimitSeconds);
    settings.stallSeconds = options.stallSeconds;
    if (onTerminal) {
        settings.received = [&line, &planned](std::uint64_t received) {
            line.update(received, planned);
        };
    }
    regionfetch::RangeReader reader(std::get<regionfetch::SourceAddress>(source), settings);
    regionfetch::CutRequest request;
    request.box = region.box;
    request.maxZoom = options.maxZoom;
    request.name = name;
    request.fetchedDay = formatUtcDate(unixSeconds(clock));
    // No 64-bit size is above UINT64_MAX, so --yes switches the question off through the limit
    // itself.
    request.askAbove = options.yes ? UINT64_MAX : kAskAboveBytes;
    request.restart = options.restart;
    request.planned = [&planned](const regionfetch::CutEstimate& estimate) {
        planned = estimate.fetchBytes;
    };
    request.confirm = [&](const regionfetch::CutEstimate& estimate) {
        // A progress line may be on screen already; it is ended first so that the question does
        // not run into it. The call after the fetch does the same for the messages there.
        line.finish();
        return confirmSize(estimate, canAsk, err);
    };
    const auto fetched =
        regionfetch::fetchRegion(reader, regionfetch::defaultMapsFolder(), getpid(), request);
    line.finish();
    if (const auto* failure = std::get_if<regionfetch::CutFailure>(&fetched)) {
        if (failure->partKept) {
            err << "error: " << escapeControls(failure->message) << "; the "
                << megabytes(failure->keptBytes)
                << " fetched so far are kept: run the same map get again to go on from them "
                   "(--restart starts over)\n";
        } else {
            err << "error: " << escapeControls(failure->message) << "; nothing was kept\n";
        }
        // The hint fits only a network failure with a remote source; a local one has localPath set
        // and already reads a file.
        if (failure->fetch == regionfetch::FetchError::Network &&
            reader.source().localPath.empty()) {
            err << "hint: offline? --from FILE cuts the region from a PMTiles file on this "
                   "machine\n";
        }
        return failure->kind == regionfetch::CutError::Declined ? kExitBadInput : kExitRefused;
    }
    const auto& done = std::get<regionfetch::FetchedRegion>(fetched);
    for (const std::string& stale : done.staleRemoved) {
        err << "removed " << escapeControls(stale) << ", left by a map get that was stopped\n";
    }
    if (done.cut.resumedBytes > 0) {
        err << "went on from an earlier map get of this region: "
            << megabytes(done.cut.resumedBytes) << " of tiles were already fetched\n";
    }
    for (const std::string& note : done.cut.notes) {
        err << "note: " << escapeControls(note) << '\n';
    }
    printFetched(done, region, reader, out);
    return kExitOk;
}

// One unreadable file does not end the listing: its error goes to err, the rest are still shown,
// and the status becomes kExitRefused. Having no regions at all is a success.
int runMapList(std::ostream& out, std::ostream& err) {
    const std::filesystem::path folder = regionfetch::defaultMapsFolder();
    const auto held = regionfetch::heldFiles(folder);
    const ScopedLineWrap wrapped(out);
    if (held.empty()) {
        out << "no street map regions are kept in " << escapeControls(folder.string()) << '\n';
        return kExitOk;
    }
    int status = kExitOk;
    for (const regionfetch::HeldFile& file : held) {
        const auto info = regionfetch::readRegionInfo(file.path);
        if (const auto* error = std::get_if<std::string>(&info)) {
            err << "error: " << escapeControls(file.name) << ": " << escapeControls(*error) << '\n';
            status = kExitRefused;
            continue;
        }
        const auto& region = std::get<regionfetch::RegionInfo>(info);
        out << escapeControls(file.name) << "  " << regionfetch::formatBbox(region.bounds)
            << "  zooms " << region.minZoom << "-" << region.maxZoom << "  "
            << megabytes(region.bytes) << "  "
            << escapeControls(region.source.empty() ? "?" : region.source) << "  "
            << escapeControls(region.fetched.empty() ? "?" : region.fetched) << '\n';
    }
    return status;
}

int runMapRemove(const std::string& name, std::ostream& out, std::ostream& err) {
    const std::filesystem::path folder = regionfetch::defaultMapsFolder();
    if (const auto error = regionfetch::removeRegion(folder, name)) {
        err << "error: " << escapeControls(*error) << '\n';
        // The name is checked here only to choose the status: one that breaks the naming rules is
        // bad input, any other failure to remove is a refusal.
        return regionfetch::regionNameError(name) ? kExitBadInput : kExitRefused;
    }
    out << "removed " << escapeControls(name) << '\n';
    return kExitOk;
}

void addGetCommand(CLI::App& map, Runner& run, std::ostream& out, std::ostream& err,
                   const Clock& clock) {
    // CLI11 keeps references to these fields and fills them after this function has returned, so
    // the callback's copy of the shared pointer must keep them alive.
    auto options = std::make_shared<MapGetOptions>();
    auto* command =
        map.add_subcommand("get", "Cut a region out of a PMTiles street map (from " +
                                      std::string(regionfetch::kMapSourceVariable) +
                                      ", or --from an address or a file) for offline use");
    auto* bbox = command->add_option("--bbox", options->bbox, "The region: W,S,E,N in degrees");
    auto* place = command->add_option("--place", options->place,
                                      "The region: a province, city or district by name");
    // Giving both is an error at parsing; giving neither is refused in the callback below.
    bbox->excludes(place);
    command
        ->add_option("--maxzoom", options->maxZoom,
                     "Highest zoom (default the source's, at most 20)")
        ->check(CLI::Range(0, 20));
    command->add_option("--from", options->from,
                        "The PMTiles archive: an http(s) address, or a file on this machine");
    command->add_option("--name", options->name,
                        "Name of the region (default the place's name or the box)");
    command->add_flag("--yes", options->yes, "Fetch a region above 200 MB without asking");
    command->add_flag("--restart", options->restart,
                      "Start over, dropping what an earlier map get of this region kept");
    command
        ->add_option("--ca-file", options->caFile,
                     "Certificate authorities to trust for HTTPS (PEM)")
        ->check(CLI::ExistingFile);
    command
        ->add_option("--time-limit", options->timeLimitSeconds,
                     "Give up when the fetch takes longer, seconds")
        ->capture_default_str()
        ->check(CLI::Range(1L, 7L * 24 * 3600));
    command
        ->add_option("--stall-timeout", options->stallSeconds,
                     "Give up a transfer slower than 1 KiB/s for this many seconds")
        ->capture_default_str()
        ->check(CLI::Range(1L, 3600L));
    command->callback([options, &run, &out, &err, &clock] {
        if (!options->bbox && !options->place) {
            // Thrown while CLI11 parses, so it takes the same path as the parser's own usage
            // errors.
            throw CLI::RequiredError("--bbox or --place");
        }
        // Holds out, err and clock by reference, so they must outlive the later call of run; the
        // options are kept alive by the shared pointer.
        run = [options, &out, &err, &clock] { return runMapGet(*options, out, err, clock); };
    });
}

}  // namespace

void addMapCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err,
                   const Clock& clock) {
    auto* map =
        app.add_subcommand("map", "Street map regions kept for offline use: get, list, remove");
    // A bare "map" is an error: exactly one subcommand must follow.
    map->require_subcommand(1);
    addGetCommand(*map, run, out, err, clock);
    auto* list =
        map->add_subcommand("list", "Show the regions kept, with area, zooms, size and source");
    list->callback([&run, &out, &err] { run = [&out, &err] { return runMapList(out, err); }; });
    // Shared for the same reason as the options of get: the parser writes to it after this
    // function has returned.
    auto name = std::make_shared<std::string>();
    auto* remove = map->add_subcommand("remove", "Delete a kept region by its name");
    remove->add_option("name", *name, "The region's name, as map list shows it")->required();
    remove->callback([name, &run, &out, &err] {
        run = [name, &out, &err] { return runMapRemove(*name, out, err); };
    });
}

}  // namespace cellspot::cli
