/*
 * Answers one search text: opens the cell database, or the bundled sample when there is no file,
 * hands the text to cellsearch::search with a way to look up place names, and prints the result as
 * JSON or plain text. The answer goes to out, while notes and the answer's problem go to err, so
 * JSON on out stays parseable. The exit code comes from the answer's problem and readings, not
 * from what was printed.
 */
#include "search_command.h"

#include <array>
#include <cstdio>
#include <optional>

#include "celldb/cell_database.h"
#include "cellsearch/cell_search.h"
#include "cellsearch/place_resolver.h"
#include "cellsearch/search_json.h"
#include "cli/cli_app.h"
#include "core/plural.h"
#include "core/printable.h"
#include "places/place_source.h"

namespace cellspot::cli {
namespace {

std::string degrees(double value) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.6f", value);
    return text.data();
}

std::string keyOf(const celldb::CellRow& row) {
    return row.radio + " " + std::to_string(row.mcc) + "-" + std::to_string(row.net) + "-" +
           std::to_string(row.area) + "-" + std::to_string(row.cell);
}

void printAnswer(const std::string& query, const cellsearch::SearchAnswer& answer,
                 std::ostream& out) {
    // A place ends the answer here, with the middle of its box: south 39.4 and north 41.0 give
    // latitude 40.200000.
    if (answer.place) {
        const cellsearch::FoundPlace& place = *answer.place;
        out << place.name << ": centre " << degrees((place.south + place.north) / 2) << ", "
            << degrees((place.west + place.east) / 2) << " (WGS-84)\n";
        return;
    }
    if (answer.readings.empty()) {
        return;
    }
    out << "Read \"" << escapeControls(query) << "\" as:\n";
    for (const cellsearch::Reading& reading : answer.readings) {
        out << "  " << reading.summary << '\n';
    }
    if (answer.cells.empty()) {
        return;
    }
    out << "Found " << counted(static_cast<std::int64_t>(answer.cells.size()), "cell") << ":\n";
    for (const cellsearch::FoundCell& cell : answer.cells) {
        out << "  " << keyOf(cell.row) << " at " << degrees(cell.row.lat) << ", "
            << degrees(cell.row.lon) << ", range " << cell.row.range << " m\n";
        // With a single reading, the list above already tells how the cell was found.
        if (answer.readings.size() > 1) {
            out << "    as " << cell.reading << '\n';
        }
    }
}

}  // namespace

int runSearch(const SearchCommandOptions& options, std::ostream& out, std::ostream& err) {
    // Only a place name needs the boundaries: then they are read while the database opens.
    std::optional<places::PlaceSource> placeSource;
    if (!cellsearch::looksLikeIdentity(options.query)) {
        placeSource.emplace();
    }
    // Should search ask for a place although the text looks like an identity, the source is made
    // on that first call and kept for later ones.
    const cellsearch::PlaceResolver places = [&placeSource](std::string_view name) {
        if (!placeSource) {
            placeSource.emplace();
        }
        return cellsearch::placesOf(*placeSource)(name);
    };
    try {
        auto opened = celldb::CellDatabase::openForLookup(options.databasePath);
        if (!opened) {
            err << "note: no cell database at " << options.databasePath
                << "; searching the bundled sample\n";
        }
        const celldb::CellDatabase database =
            opened ? std::move(*opened) : celldb::CellDatabase::sample();
        const cellsearch::SearchAnswer answer =
            cellsearch::search(options.query, database, places, options.gnbBits);
        // The query may hold bytes that are not UTF-8: the replace handler writes U+FFFD for them,
        // where the default one would throw.
        if (options.json) {
            out << cellsearch::searchJson(options.query, answer)
                       .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                << '\n';
        } else {
            printAnswer(options.query, answer, out);
        }
        if (!answer.problem.empty()) {
            err << "error: " << escapeControls(answer.problem) << '\n';
        }
        // No readings means bad input only for text that looks like an identity. An unknown place
        // name has no readings either, but exits with kExitRefused.
        const bool unread = answer.readings.empty() && cellsearch::looksLikeIdentity(options.query);
        return answer.problem.empty() ? kExitOk : unread ? kExitBadInput : kExitRefused;
    } catch (const std::exception& error) {
        return reportFailure(error, err);
    }
}

}  // namespace cellspot::cli
