// Where an import's time goes, for bench/import_bench.sh:
//   import_phases parse FILE          reads and parses every row, keeping none (the floor)
//   import_phases import DB FILE...   imports as `cellspot-cli import` does, then prints
//                                     the seconds of each phase and the sort's spill
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "celldb/cell_row.h"
#include "celldb/dump_reader.h"
#include "celldb/import_target.h"
#include "celldb/importer.h"

namespace {

using namespace cellspot::celldb;

// The steady clock isn't moved by changes to the system time, so a long import can't come out
// shorter or negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int parseOnly(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    DumpReader reader(path);
    // Fetched once, so every row is held to the same limit and the call isn't part of the cost per
    // row.
    const std::int64_t latest = latestPlausibleTime();
    std::uint64_t rows = 0;
    std::uint64_t bad = 0;
    std::int64_t checksum = 0;  // so that no parse is left out as unused
    while (const auto line = reader.nextLine()) {
        // Header rows count neither as rows nor as malformed.
        if (isHeaderRow(*line)) {
            continue;
        }
        const ParsedRow parsed = parseCellRow(*line, latest);
        if (const auto* row = std::get_if<CellRow>(&parsed)) {
            ++rows;
            checksum += row->cell;
        } else {
            ++bad;
        }
    }
    // The time includes opening the reader, since the clock starts before it.
    std::printf("parse: %.2f s, %llu rows, %llu malformed (%lld)\n", secondsSince(start),
                static_cast<unsigned long long>(rows), static_cast<unsigned long long>(bad),
                static_cast<long long>(checksum & 1));
    return 0;
}

// The target decides which path is written and whether a new file is built, so it comes before the
// database; complete() takes the database once the import has returned. The total spans all of
// this, so it can exceed the sum of the phases.
int importFiles(const std::string& path, const std::vector<std::string>& files) {
    const auto start = std::chrono::steady_clock::now();
    ImportTarget target(path);
    auto database = CellDatabase::openForImport(target.writePath());
    ImportOptions options;
    options.newFile = target.buildsNewFile();
    const ImportReport report = importDumps(database, files, options);
    target.complete(database);
    const ImportTimes& t = report.times;
    std::printf(
        "import: %.2f s: read+parse %.2f, sort %.2f, write %.2f, areas %.2f, index %.2f; "
        "%llu kept, sort spill at most %llu MiB\n",
        secondsSince(start), t.reading, t.sorting, t.writing, t.areas, t.indexing,
        static_cast<unsigned long long>(report.kept),
        static_cast<unsigned long long>(report.peakSpillBytes >> 20));
    // Errors with single files show only in the exit code here, after the target is completed and
    // the times are printed.
    return report.fileErrors.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "parse") == 0) {
        return parseOnly(argv[2]);
    }
    // Four arguments are the program, "import", DB and at least one FILE; everything from the
    // fourth on is a dump, passed on in the order given.
    if (argc >= 4 && std::strcmp(argv[1], "import") == 0) {
        return importFiles(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    std::fputs("usage: import_phases parse FILE | import_phases import DB FILE...\n", stderr);
    return 2;
}
