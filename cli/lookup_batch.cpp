/*
 * Runs the rows of a CSV file through the cell lookup and a writer for CSV, GeoJSON or KML. The
 * answers go to out, while progress, notes and the summary go to err, so out can be redirected as
 * data. The lookup works on the opened database, and the writer is given plain pointers to the
 * place and street finders, so their owners are declared first and stay alive until the batch is
 * done.
 */
#include "lookup_batch.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "batch/batch_lookup.h"
#include "celldb/cell_lookup.h"
#include "celldb/database_path.h"
#include "celldb/dump_reader.h"
#include "cli/cli_app.h"
#include "cli/lookup_database.h"
#include "cli/output_check.h"
#include "cli/progress_bar.h"
#include "cli/street_lines.h"
#include "core/plural.h"
#include "core/printable.h"
#include "places/place_source.h"

namespace cellspot::cli {

int runBatch(const BatchOptions& options, long long now, std::ostream& out, std::ostream& err) {
    const std::string& file = options.file;
    // Any text besides geojson and kml means CSV.
    const batch::BatchFormat format = options.format == "geojson" ? batch::BatchFormat::GeoJson
                                      : options.format == "kml"   ? batch::BatchFormat::Kml
                                                                  : batch::BatchFormat::Csv;
    std::error_code ignored;
    if (file != "-" && std::filesystem::is_directory(file, ignored)) {
        err << "error: " << escapeControls(file)
            << " is a folder; expected a CSV file of cells (its first line naming mnc, lac and "
               "cellid), or - for standard input\n";
        return kExitBadInput;
    }
    // Declared outside the try block so that the catch can end the bar before the error is
    // printed.
    ProgressBar bar(err);
    try {
        // Standard input is opened by its device path, so the reader needs no second way of
        // reading.
        celldb::DumpReader reader(file == "-" ? "/dev/stdin" : file);
        auto database = databaseOrSample(celldb::databasePath(options.db), err);
        celldb::CellLookup lookup(*database);
        const places::PlaceSource placeSource;
        const auto streets = streetFinderOnThisMachine();
        const auto writer = batch::makeWriter(format, out, placeSource.finder(), streets.get());
        // Progress is drawn just for a person watching: with err redirected to a file, or another
        // stream passed in its place, the callback does nothing.
        const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO) != 0;
        const auto outcome = batch::lookUpBatch(
            reader, [&lookup](const celldb::CellQuery& query) { return lookup.find(query); },
            *writer,
            [&](std::uint64_t rows) {
                if (terminal) {
                    bar.update(
                        {escapeControls(file), reader.bytesRead(), reader.bytesTotal(), rows});
                }
            },
            now);
        // Ended before any message goes to err, so that none lands on the bar's line.
        bar.finish();
        if (const auto* error = std::get_if<std::string>(&outcome)) {
            err << "error: " << escapeControls(file) << ": " << *error << '\n';
            return kExitBadInput;
        }
        // Tested before the summary, so an output that failed is not followed by counts that read
        // like success.
        if (outputProblem(out)) {
            return kExitRefused;  // the command runner names the output as incomplete
        }
        const auto& summary = std::get<batch::BatchSummary>(outcome);
        err << counted(summary.rows, "row") << ": " << summary.found << " found, "
            << counted(summary.areaEstimates, "area estimate") << ", " << summary.unknown
            << " unknown, " << summary.malformed << " malformed\n";
        return kExitOk;
    } catch (const std::exception& error) {
        bar.finish();
        return reportFailure(error, err);
    }
}

}  // namespace cellspot::cli
