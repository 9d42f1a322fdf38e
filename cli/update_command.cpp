/*
 * Runs one download and import of cell data from the command line. Parsing fills the options and
 * stores a job in run; the job checks the source, the last day and the token, in that order,
 * before it builds a plan and hands it to update::runUpdate. On a terminal the plan's callbacks
 * drive a transfer line and an import bar that share err, so the transfer line is ended before the
 * bar draws, and both before a message. What was applied is reported even when the run then fails.
 */
#include "update_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "celldb/database_path.h"
#include "cli/cli_app.h"
#include "cli/import_report.h"
#include "cli/line_wrap.h"
#include "cli/progress_bar.h"
#include "cli/transfer_line.h"
#include "core/plural.h"
#include "core/printable.h"
#include "core/user_files.h"
#include "update/download_token.h"
#include "update/opencellid_address.h"
#include "update/updater.h"

namespace cellspot::cli {
namespace {

// Both size limits are in MiB and become bytes in runUpdate: 4096 << 20 is 4 GiB, 32768 << 20 is
// 32 GiB.
constexpr std::uint64_t kDefaultMaxMiB = 4096;
constexpr std::uint64_t kDefaultFullMaxMiB = 32768;
// The world's file is a few GB; a country's or a day's a few MB to a few hundred.
constexpr long kDefaultTimeLimitSeconds = 2 * 3600;
constexpr long kDefaultFullTimeLimitSeconds = 6 * 3600;

// An empty optional tells an absent option from a given one: the defaults for size and time depend
// on --full, and the choice of database, source and token file is left to the functions that
// receive the optional.
struct UpdateCommandOptions {
    std::optional<std::string> db;
    std::vector<int> mccs;
    bool full = false;
    bool diffs = false;
    std::optional<std::string> until;
    std::optional<std::string> source;
    std::optional<std::string> tokenFile;
    std::optional<std::string> caFile;
    std::optional<std::uint64_t> maxMiB;
    long stallSeconds = 60;
    std::optional<long> timeLimitSeconds;
    int retries = 3;
    // Bytes to MiB, the unit of --memory; runUpdate shifts the value back to bytes.
    std::size_t memoryMiB = celldb::kDefaultImportMemory >> 20;
};

// The parser rejects --diffs together with --full, so the order of the two tests decides nothing.
update::UpdateKind kindOf(const UpdateCommandOptions& options) {
    if (options.diffs) {
        return update::UpdateKind::Diffs;
    }
    return options.full ? update::UpdateKind::Full : update::UpdateKind::Countries;
}

void printApplied(const update::UpdateResult& result, std::ostream& out) {
    for (const celldb::UpdateRecord& record : result.applied) {
        out << "applied " << record.file << " (data of " << record.dataDay
            << "): " << counted(record.rowsRead, "row") << " read, "
            << counted(record.rowsKept, "cell") << " new or changed\n";
    }
}

int runUpdate(const UpdateCommandOptions& options, std::ostream& out, std::ostream& err,
              const Clock& clock) {
    const update::Source source = update::downloadSource(options.source);
    if (!source.error.empty()) {
        err << "error: " << source.error << '\n';
        return kExitBadInput;
    }
    // An empty list of days covers both a malformed date and one that is not after 2000-01-01, so
    // one test serves for both.
    if (options.until && update::daysBetween("2000-01-01", *options.until).empty()) {
        err << "error: --until \"" << escapeControls(*options.until)
            << "\" is not a day after 2000-01-01 written YYYY-MM-DD\n";
        return kExitBadInput;
    }
    const auto token = update::loadToken(options.tokenFile);
    if (const auto* error = std::get_if<update::TokenError>(&token)) {
        err << "error: " << escapeControls(error->message) << '\n';
        return kExitBadInput;
    }
    // isatty answers only for the standard error descriptor, so err must also be std::cerr itself;
    // with another stream, or with standard error redirected, no progress is drawn.
    const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO) != 0;
    TransferLine downloadLine(err, "downloaded");
    ProgressBar importBar(err);

    update::UpdatePlan plan;
    plan.databasePath = celldb::databasePath(options.db);
    plan.kind = kindOf(options);
    // Without --mcc the plan keeps the countries it starts with.
    if (!options.mccs.empty()) {
        plan.mccs = options.mccs;
    }
    plan.until = options.until;
    plan.source = source.address;
    plan.token = std::get<std::string>(token);
    plan.cacheFolder = userCacheFolder();
    plan.download.caFile = options.caFile.value_or("");
    // The largest size the option accepts, 1 << 22 MiB, becomes 2^42 bytes, well inside 64 bits.
    plan.download.maxBytes =
        options.maxMiB.value_or(options.full ? kDefaultFullMaxMiB : kDefaultMaxMiB) << 20;
    plan.download.stallSeconds = options.stallSeconds;
    plan.timeLimit = std::chrono::seconds(options.timeLimitSeconds.value_or(
        options.full ? kDefaultFullTimeLimitSeconds : kDefaultTimeLimitSeconds));
    plan.download.retries = options.retries;
    plan.importMemoryBytes = options.memoryMiB << 20;
    plan.now = unixSeconds(clock);
    plan.download.clock = &clock;
    // Ending both progress displays first keeps the message from landing on a half-drawn line.
    plan.say = [&](const std::string& line) {
        downloadLine.finish();
        importBar.finish();
        err << escapeControls(line) << '\n';
    };
    // Redirected output gets the messages of say without any redrawn lines. The callbacks refer to
    // locals of this function, so the plan must not be used after it returns.
    if (terminal) {
        plan.download.progress = [&downloadLine](std::uint64_t received, std::uint64_t total) {
            downloadLine.update(received, total);
        };
        plan.importProgress = [&](const celldb::ImportProgress& progress) {
            downloadLine.finish();
            importBar.update(progress);
        };
    }
    const update::UpdateResult result = update::runUpdate(plan);
    // The last draw may have left its line open, and the report below must start on a fresh one.
    downloadLine.finish();
    importBar.finish();
    const ScopedLineWrap wrapped(out);
    out << "database:     " << plan.databasePath << '\n';
    // Comes before the outcome is tested, because files applied ahead of a failure still belong in
    // the report.
    printApplied(result, out);
    if (!result.applied.empty()) {
        printImportReport(result.report, out);
    }
    if (!result.outcome.ok()) {
        err << "error: " << escapeControls(result.outcome.failure()) << '\n';
        return kExitRefused;
    }
    return kExitOk;
}

}  // namespace

void addUpdateCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err,
                      const Clock& clock) {
    auto options = std::make_shared<UpdateCommandOptions>();
    auto* command = app.add_subcommand(
        "update", "Download OpenCellID's cell data and import it (token from " +
                      std::string(update::kTokenVariable) + " or the token file)");
    command->add_option("--db", options->db, "Cell database file");
    auto* mcc = command->add_option("--mcc", options->mccs, "Country files to fetch (default 460)")
                    ->check(CLI::Range(1, 999));
    auto* full =
        command->add_flag("--full", options->full, "Fetch the world's file (several GB) instead");
    auto* diffs = command->add_flag("--diffs", options->diffs,
                                    "Apply the daily diffs after the day the database holds");
    // CLI11 applies an exclusion in both directions, so these two statements rule out every
    // pairing of --mcc, --full and --diffs.
    full->excludes(mcc);
    diffs->excludes(mcc)->excludes(full);
    command->add_option("--until", options->until, "Last diff day, YYYY-MM-DD (default today, UTC)")
        ->needs(diffs);
    command->add_option("--source", options->source,
                        "Download address (default " + std::string(update::kDefaultSource) +
                            ", or " + update::kSourceVariable + ")");
    command->add_option("--token-file", options->tokenFile,
                        "File holding the token, readable by you alone (default " +
                            update::defaultTokenFile() + ")");
    command
        ->add_option("--ca-file", options->caFile,
                     "Certificate authorities to trust for HTTPS (PEM)")
        ->check(CLI::ExistingFile);
    // The value stays empty until given, so there is no default to capture, here or for
    // --time-limit; the help spells both defaults out and must be kept in step with the constants.
    command
        ->add_option("--max-size", options->maxMiB,
                     "Largest file to accept, MiB (default 4096; 32768 with --full)")
        ->check(CLI::Range(1, 1 << 22));
    command
        ->add_option("--stall-timeout", options->stallSeconds,
                     "Give up a transfer slower than 1 KiB/s for this many seconds")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600));
    // The upper bound is 7 days, 604800 seconds; the L suffixes give the range the option's own
    // type, long.
    command
        ->add_option("--time-limit", options->timeLimitSeconds,
                     "Give the downloads up after this many seconds in all, to resume them "
                     "next time (default 7200; 21600 with --full)")
        ->check(CLI::Range(1L, 7L * 24 * 3600));
    command->add_option("--retries", options->retries, "Retries of a server error")
        ->capture_default_str()
        ->check(CLI::Range(0, 10));
    command
        ->add_option("--memory", options->memoryMiB, "MiB of rows held for sorting while importing")
        ->capture_default_str()
        ->check(CLI::Range(16, 1 << 20));
    // Parsing only stores the job; out, err and clock are referred to, not copied, so they must
    // live until it has run.
    command->callback([options, &run, &out, &err, &clock] {
        run = [options, &out, &err, &clock] { return runUpdate(*options, out, err, clock); };
    });
}

}  // namespace cellspot::cli
