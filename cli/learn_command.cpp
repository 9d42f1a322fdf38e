/*
 * Registers the learn subcommand and runs it: it imports measurement logs as trusted, and gives or
 * takes back the trust of earlier imports by id. Parsing fills the shared options and stores a
 * runner, which does the work when it is called. The database changes happen inside one
 * writeUnderLock call; their messages are gathered in memory and printed after it returns, so no
 * change is reported before the session was kept. Wrong arguments end with kExitBadInput before
 * the database is touched, while a failed file or id, a held lock or an exception ends with
 * kExitRefused.
 */
#include "learn_command.h"

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "celldb/database_path.h"
#include "cli/cli_app.h"
#include "cli/import_report.h"
#include "cli/locked_write.h"
#include "core/plural.h"
#include "core/printable.h"
#include "learning/log_digest.h"
#include "learning/log_importer.h"

namespace cellspot::cli {
namespace {

// trusted holds file paths, the other two lists hold import ids; at least one of the three must be
// filled for the command to run.
struct LearnCommandOptions {
    std::optional<std::string> db;
    std::vector<std::string> trusted;
    std::vector<std::int64_t> trustedImports;
    std::vector<std::int64_t> withdrawn;
};

// "  import 12 (walk.csv sha256:...) trusted, 3 cells learnt again".
void printTrustChange(std::int64_t id, const learning::TrustChange& change, bool trusted,
                      std::ostream& out) {
    // An import that already had the asked trust still gets its line, with "already" in it, so a
    // repeated command can be told from the first.
    out << "import " << id << " (" << escapeControls(learning::shownSourceName(change.name)) << ") "
        << (trusted ? "trusted" : "no longer trusted") << (change.changed ? "" : " already") << ", "
        << counted(static_cast<std::int64_t>(change.cellsLearnt), "cell") << " learnt again\n";
}

// Gives or takes back the trust of imports by id; false after saying why one could not.
bool changeImportTrust(celldb::CellDatabase& database, const std::vector<std::int64_t>& ids,
                       bool trusted, std::ostream& out, std::ostream& err) {
    // A failed id does not end the loop: with ids 3, 99 and 5 where 99 fails, 3 and 5 are still
    // changed, 99 gets an error line and the result is false.
    bool changed = true;
    for (const std::int64_t id : ids) {
        const auto change = learning::changeTrust(database, id, trusted);
        if (const auto* problem = std::get_if<std::string>(&change)) {
            err << "error: " << escapeControls(*problem) << '\n';
            changed = false;
            continue;
        }
        printTrustChange(id, std::get<learning::TrustChange>(change), trusted, out);
    }
    return changed;
}

// Imports the logs (what is stored already is kept once) and trusts those imports, so that
// a move they show is believed at once; their cells are learnt again. Trust belongs to the
// file's content: another file of the same name is not trusted. Imports are trusted or
// no longer trusted by id too.
int runLearn(const LearnCommandOptions& options, std::ostream& out, std::ostream& err) {
    if (options.trusted.empty() && options.trustedImports.empty() && options.withdrawn.empty()) {
        err << "error: name the logs you vouch for with --trust FILE (or an import with "
               "--trust-import ID, or withdraw trust with --withdraw ID)\n";
        return kExitBadInput;
    }
    // The files are checked before the lock is taken, so one wrong file among several stops the
    // command with nothing imported.
    for (const std::string& file : options.trusted) {
        if (!learning::isMeasurementLog(file)) {
            err << "error: " << escapeControls(file)
                << ": not a measurement log (only your own logs can be trusted; a cell dump is "
                   "imported with: cellspot-cli import FILE)\n";
            return kExitBadInput;
        }
    }
    const std::string path = celldb::databasePath(options.db);
    try {
        learning::LogImportReport report;
        bool idsChanged = true;
        std::ostringstream idLines;
        std::ostringstream idErrors;
        // Withdrawals run last, so an id given to both --trust-import and --withdraw has its trust
        // taken back in the end.
        const auto write = [&](celldb::CellDatabase& database, bool /*newFile*/) {
            if (!options.trusted.empty()) {
                report = learning::importTrustedLogs(database, options.trusted);
            }
            const bool granted =
                changeImportTrust(database, options.trustedImports, true, idLines, idErrors);
            // Runs even when a grant failed. Both results go into variables first, because joining
            // the two calls with && would skip the withdrawals after a failed grant.
            const bool withdrawn =
                changeImportTrust(database, options.withdrawn, false, idLines, idErrors);
            idsChanged = granted && withdrawn;
            // True keeps the session even if an id or a file failed: the changes that worked stay,
            // and the failure shows in the messages and the exit code.
            return true;
        };
        if (!writeUnderLock(path, err, write)) {
            return kExitRefused;
        }
        out << "database:     " << path << '\n';
        if (!options.trusted.empty()) {
            printLogImportReport(report, out);
        }
        for (const std::string& error : report.fileErrors) {
            err << "error: " << escapeControls(error) << '\n';
        }
        // One file error holds back the trust lines for all the logs, as the count below is of the
        // files named, not of those that were imported.
        if (!options.trusted.empty() && report.fileErrors.empty()) {
            for (const auto& [id, name] : report.imports) {
                out << "trusted:              import " << id << " ("
                    << escapeControls(learning::shownSourceName(name)) << ")\n";
            }
            out << "trusted:              " << counted(std::ssize(options.trusted), "log")
                << "; a move they show is believed at once (another file, even of the same "
                   "name, is not trusted)\n";
        }
        // If keeping the session throws, these lines are never reached and the catch below reports
        // the error in their place.
        out << idLines.str();
        err << idErrors.str();
        return report.fileErrors.empty() && idsChanged ? kExitOk : kExitRefused;
    } catch (const std::exception& error) {
        err << "error: " << escapeControls(error.what()) << '\n';
        return kExitRefused;
    }
}

}  // namespace

// The runner is called after this function has returned, so it shares ownership of the options;
// the streams are held by reference and must still exist then.
void addLearnCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    auto options = std::make_shared<LearnCommandOptions>();
    auto* command = app.add_subcommand(
        "learn",
        "Vouch for your own logs: their observations move a cell at once instead of being held "
        "as a conflict until seen on several days");
    command->add_option("--db", options->db, "Cell database file");
    // CLI11 refuses a missing path or a folder while parsing, so runLearn is not reached with one.
    command
        ->add_option("--trust", options->trusted,
                     "A log (OpenCellID measurement CSV, Android logger CSV, Geosubmit JSON) to "
                     "import, if new, and trust: this content, not its name")
        ->check(CLI::ExistingFile);
    command->add_option("--trust-import", options->trustedImports,
                        "Trust an import of your logs by the id status shows");
    command->add_option("--withdraw", options->withdrawn,
                        "Take the trust back from an import by the id status shows");
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runLearn(*options, out, err); };
    });
}

}  // namespace cellspot::cli
