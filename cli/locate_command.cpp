/*
 * Answers a geolocation request, read from a file or standard input, with one position as text or
 * JSON. The request body goes to geolocate::geolocate, which asks for cells through a callback
 * that looks each one up and gathers warnings on the way. The status of the answer, numbered as in
 * HTTP, then decides what printText writes and which exit code runLocate returns. Without a
 * database the bundled sample answers, and a note on err says so.
 */
#include "locate_command.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "celldb/database_path.h"
#include "celldb/lookup_warnings.h"
#include "cli/cli_app.h"
#include "cli/line_wrap.h"
#include "cli/street_lines.h"
#include "core/clock.h"
#include "core/printable.h"
#include "geo/coordinates.h"
#include "geolocate/geolocation_json.h"
#include "places/place_source.h"

namespace cellspot::cli {
namespace {

struct LocateOptions {
    std::optional<std::string> db;
    std::string file;
    bool json = false;
};

// At most one byte more than a request may hold, so an oversized one is refused unread.
std::optional<std::string> readRequest(const std::string& file, std::ostream& err) {
    std::ifstream opened;
    // Standard input unless a file is opened below. The file stream is declared outside the branch
    // so that this pointer stays valid for the read.
    std::istream* in = &std::cin;
    if (file != "-") {
        std::error_code ignored;
        // Opening a folder for reading can succeed on Linux and would then give an empty body, so
        // it is tested apart. A path that cannot be examined counts as no folder and is left to
        // the open below.
        if (std::filesystem::is_directory(file, ignored)) {
            err << "error: " << escapeControls(file)
                << " is a folder; expected a geolocation request (a JSON file), or - for "
                   "standard input\n";
            return std::nullopt;
        }
        opened.open(file, std::ios::binary);
        if (!opened) {
            err << "error: cannot read " << file << '\n';
            return std::nullopt;
        }
        in = &opened;
    }
    // A request shorter than the buffer sets the stream's fail bit, which is the normal case, so
    // gcount and not the stream's state tells how much arrived. An empty input gives an empty
    // body, not nullopt.
    std::string body(geolocate::kMaxRequestBytes + 1, '\0');
    in->read(body.data(), static_cast<std::streamsize>(body.size()));
    body.resize(static_cast<std::size_t>(in->gcount()));
    return body;
}

// Where the position lies in words: the place and, from the vector maps on this machine,
// the street and locality (none for an area estimate).
void printPlace(geo::LatLon at, double accuracyMetres, bool estimate, std::ostream& out) {
    const places::PlaceSource placeSource;
    // A null finder leaves the place line out altogether; a finder without a match prints "none
    // (at sea)".
    if (const places::PlaceFinder* finder = placeSource.finder()) {
        const auto place = finder->find(at.lat, at.lon);
        out << "  place " << (place ? places::placeLine(*place) : "none (at sea)") << '\n';
    }
    const auto streets = streetFinderOnThisMachine();
    // An estimate asks with an accuracy of 0, and what is found serves just as a sign that a
    // street line is due: the fixed kEstimateStreetLine is printed in its place.
    if (const auto line = streetLine(*streets, at, estimate ? 0 : accuracyMetres)) {
        out << "  " << (estimate ? kEstimateStreetLine : *line) << '\n';
    }
}

void printText(const geolocate::JsonAnswer& answer, std::ostream& out, std::ostream& err) {
    // The status is settled before location and accuracy are read, since indexing a const JSON
    // object needs the key to exist.
    if (answer.status == 404) {
        err << "no cell of the request is known, and no known cell shares an area with them; "
               "download more data with: cellspot-cli update --mcc 460 (or import your own files "
               "with: cellspot-cli import FILE)\n";
        return;
    }
    if (answer.status != 200) {
        err << "error: " << answer.body["error"]["message"].get<std::string>() << '\n';
        return;
    }
    const auto& location = answer.body["location"];
    // Six decimals of a degree of latitude are about 0.1 m, as one degree is about 111 km. The
    // size passed to snprintf bounds both texts written here.
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%.6f,%.6f  ± %.0f m (WGS-84)",
                  location["lat"].get<double>(), location["lng"].get<double>(),
                  answer.body["accuracy"].get<double>());
    const bool estimate = answer.body.contains("fallback");
    out << text.data() << (estimate ? "  AREA ESTIMATE: no cell was known, only areas" : "")
        << '\n';
    const geo::LatLon at{location["lat"].get<double>(), location["lng"].get<double>()};
    const geo::PointInEverySystem systems = geo::inEverySystem(at);
    std::snprintf(text.data(), text.size(), "  GCJ-02 %.6f,%.6f  BD-09 %.6f,%.6f",
                  systems.gcj02.lat, systems.gcj02.lon, systems.bd09.lat, systems.bd09.lon);
    out << text.data() << '\n';
    printPlace(at, answer.body["accuracy"].get<double>(), estimate, out);
}

int runLocate(const LocateOptions& options, std::ostream& out, std::ostream& err) {
    const auto body = readRequest(options.file, err);
    if (!body) {
        return kExitBadInput;
    }
    const std::string path = celldb::databasePath(options.db);
    try {
        auto database = celldb::CellDatabase::openForLookup(path);
        if (!database) {
            err << "note: no cell database at " << path
                << " yet; answering from the bundled SAMPLE DATA\n";
            database = celldb::CellDatabase::sample();
        }
        celldb::CellLookup lookup(*database);
        // What each cell's answer should not be taken for, each code once.
        std::vector<celldb::LookupWarning> warnings;
        // The clock is read once, so the warnings of all cells are judged against the same moment.
        const celldb::WarningContext context{unixSeconds(systemClock())};
        geolocate::JsonAnswer answer = geolocate::geolocate(
            *body, [&lookup, &warnings, &context](const celldb::CellQuery& query) {
                celldb::LookupResult result = lookup.find(query);
                for (celldb::LookupWarning& warning :
                     celldb::lookupWarnings(query, result, context)) {
                    // The first warning of a code is kept: three cells raising one code and a
                    // fourth raising another leave two entries.
                    if (std::ranges::none_of(warnings, [&warning](const auto& known) {
                            return known.code == warning.code;
                        })) {
                        warnings.push_back(std::move(warning));
                    }
                }
                return result;
            });
        if (options.json) {
            // For any other status the body goes out as geolocate built it, without a warnings
            // key.
            if (answer.status == 200 || answer.status == 404) {
                answer.body["warnings"] = celldb::warningsToJson(warnings);
            }
            out << answer.body.dump(2) << '\n';
        } else {
            const ScopedLineWrap wrapped(out);
            printText(answer, out, err);
        }
        // No known cell (404) is a refusal; any status besides 200 and 404 is put down to the
        // request.
        return answer.status == 200 ? kExitOk : answer.status == 404 ? kExitRefused : kExitBadInput;
    } catch (const std::exception& error) {
        return reportFailure(error, err);
    }
}

}  // namespace

void addLocateCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    auto options = std::make_shared<LocateOptions>();
    auto* command = app.add_subcommand(
        "locate", "Locate a device from the cells it hears (a geolocation API request)");
    command->add_option("FILE", options->file, "Request body (JSON), or - for standard input")
        ->required();
    command->add_option("--db", options->db, "Cell database file");
    command->add_flag("--json", options->json, "Answer in the API's JSON");
    // Parsing stores the runner and reads no request yet; the shared options keep the parsed
    // values alive until it is called.
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runLocate(*options, out, err); };
    });
}

}  // namespace cellspot::cli
