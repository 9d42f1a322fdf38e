/*
 * Sets up the import subcommand and carries it out. Parsing fills a shared options struct and
 * leaves a closure in run, which the caller starts after parsing. The files are then split into
 * dumps and measurement logs, both written to the database inside one callback under
 * writeUnderLock. That callback stores its results in locals of runImport, and the report, the
 * messages and the exit status are drawn from them afterwards.
 */
#include "import_command.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "celldb/database_path.h"
#include "celldb/database_status.h"
#include "celldb/importer.h"
#include "cli/cli_app.h"
#include "cli/import_report.h"
#include "cli/locked_write.h"
#include "cli/progress_bar.h"
#include "core/printable.h"
#include "core/text_list.h"
#include "learning/log_importer.h"

namespace cellspot::cli {
namespace {

struct ImportCommandOptions {
    std::optional<std::string> db;
    std::optional<std::int64_t> mcc;
    // Held in MiB for the command line: shifting right by 20 turns the default from bytes to MiB,
    // and runImport shifts back.
    std::size_t memoryMiB = celldb::kDefaultImportMemory >> 20;
    std::vector<std::string> files;
    std::string provider;  // who made the dumps' data; else told by their file names
    std::string licence;
};

// Whether dumps were named and none of their rows could be used: not one cell dump.
bool noUsableRow(const celldb::ImportReport& report) {
    // Rows that were unchanged or filtered out count as usable, so repeating an import or naming
    // an --mcc with no match is no failure. With 0 usable and 5 malformed rows this is true, as it
    // is for a file without rows; with 900 kept and 3 malformed it is false.
    return report.kept + report.replaced + report.unchanged + report.filtered == 0 &&
           (report.malformed + report.discarded > 0 || report.rowsRead == 0);
}

int runImport(const ImportCommandOptions& options, std::ostream& out, std::ostream& err) {
    const std::string path = celldb::databasePath(options.db);
    ProgressBar bar(err);
    celldb::ImportOptions importOptions;
    if (options.mcc) {
        importOptions.mccs = {*options.mcc};
    }
    importOptions.memoryBytes = options.memoryMiB << 20;
    // Either option alone is enough to set a credit; the other then stays an empty string.
    if (!options.provider.empty() || !options.licence.empty()) {
        importOptions.credit = celldb::DataCredit{options.provider, options.licence};
    }
    // Progress is drawn only when err is the process's own stderr and that is a terminal, so
    // redirected output and other streams get none.
    if (&err == &std::cerr && isatty(STDERR_FILENO) != 0) {
        importOptions.progress = [&bar](const celldb::ImportProgress& p) { bar.update(p); };
    }
    try {
        std::vector<std::string> dumps;
        std::vector<std::string> logs;
        for (const std::string& file : options.files) {
            (learning::isMeasurementLog(file) ? logs : dumps).push_back(file);
        }
        celldb::ImportReport report;
        learning::LogImportReport logReport;
        bool holdsCells = false;
        bool failed = false;
        bool newDatabase = false;
        // Whether the file is new is known only once this is called, so newFile is passed on from
        // here. Returning false tells writeUnderLock not to keep the changes.
        const auto write = [&](celldb::CellDatabase& database, bool newFile) {
            importOptions.newFile = newFile;
            // With no files at all this still runs on an empty list, which updates the position
            // index; with logs alone it is skipped.
            if (!dumps.empty() || logs.empty()) {
                report = celldb::importDumps(database, dumps, importOptions);
            }
            if (!logs.empty()) {
                // Logs get none of importOptions, so --mcc, --memory and the credit apply to dumps
                // only.
                logReport = learning::importLogs(database, logs);
            }
            holdsCells = celldb::holdsCells(database);
            // One file error, in a dump or a log, fails the whole import, even if other files were
            // read well.
            failed = !report.fileErrors.empty() || !logReport.fileErrors.empty() ||
                     (!dumps.empty() && noUsableRow(report));
            // An import that fails keeps nothing: a first one makes no file, so the sample
            // cells still answer; any other leaves the database as it was.
            newDatabase = newFile;
            return !failed;
        };
        if (!writeUnderLock(path, err, write)) {
            return kExitRefused;
        }
        bar.finish();
        out << "database:     " << path << '\n';
        if (!dumps.empty() || logs.empty()) {
            printImportReport(report, out);
        }
        if (!logs.empty()) {
            printLogImportReport(logReport, out);
        }
        for (const std::string& error : logReport.fileErrors) {
            err << "error: " << escapeControls(error) << '\n';
        }
        if (!dumps.empty() && noUsableRow(report)) {
            err << "error: " << escapeControls(joinTexts(dumps, ", "))
                << ": no usable row; expected a cell dump: CSV (plain or .gz) with the header "
                   "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,"
                   "updated,averageSignal\n";
        }
        // Failure is tested before holdsCells, because after a failure that flag describes
        // contents that were not kept.
        if (failed && newDatabase) {
            err << "note: the import failed, so no database was made at " << path
                << "; lookups answer from the bundled SAMPLE DATA as before\n";
        } else if (failed) {
            err << "note: the import failed, so nothing of it was kept: the database at " << path
                << " is as it was before\n";
        } else if (!holdsCells) {
            err << "warning: the database now holds no cells, so every lookup answers unknown "
                   "(the sample cells answer only while no database file exists). Download "
                   "data with: cellspot-cli update --mcc 460\n";
        }
        for (const std::string& error : report.fileErrors) {
            err << "error: " << escapeControls(error) << '\n';
        }
        return failed ? kExitRefused : kExitOk;
    } catch (const std::exception& error) {
        // An exception skips the finish call above, so the bar is ended here before the error is
        // printed.
        bar.finish();
        return reportFailure(error, err);
    }
}

}  // namespace

void addImportCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    auto options = std::make_shared<ImportCommandOptions>();
    auto* command = app.add_subcommand(
        "import",
        "Import cell dumps (CSV, plain or .gz) and your own logs (OpenCellID measurement CSV, "
        "Android logger CSV, Geosubmit JSON)");
    command->add_option("--db", options->db, "Cell database file");
    command->add_option("--mcc", options->mcc, "Keep only cells of this MCC")
        ->check(CLI::Range(1, 999));
    // The upper bound of 1048576 MiB becomes 2^40 bytes after the shift in runImport, which fits a
    // 64-bit size.
    command
        ->add_option("--memory", options->memoryMiB,
                     "MiB of rows held for sorting before they spill to temporary files beside "
                     "the database")
        ->capture_default_str()
        ->check(CLI::Range(16, 1 << 20));
    command->add_option("--provider", options->provider,
                        "Who made the dumps' data (\"OpenCellID\"), credited in lookups, "
                        "the page and exports; else told by the file's name");
    command->add_option("--licence", options->licence,
                        "The dumps' licence as an SPDX identifier (\"CC-BY-SA-4.0\")");
    command
        ->add_option("FILE", options->files,
                     "Dump files (none: only bring the database's position index up to date)")
        ->check(CLI::ExistingFile);
    // The closures copy the shared pointer, so the options outlive this function; out and err are
    // held by reference and must outlive run.
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runImport(*options, out, err); };
    });
}

}  // namespace cellspot::cli
