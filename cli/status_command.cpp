/*
 * Registers the status command and reports what the cell database holds, as JSON or as text. The
 * parsed command only stores a closure in run; when that is called, runStatus reads the status and
 * the submission tally from one open database, or uses empty ones when there is no file, and works
 * out the warnings. Both forms are made from these same values, and share the helpers that order
 * and add up dropped submissions. The text form sums OpenCellID's daily diffs in one line, while
 * JSON lists each source by itself.
 */
#include "status_command.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "celldb/database_path.h"
#include "celldb/database_status.h"
#include "celldb/submission_tally.h"
#include "cli/cli_app.h"
#include "cli/line_wrap.h"
#include "core/dates.h"
#include "core/plural.h"
#include "core/printable.h"
#include "learning/log_digest.h"

namespace cellspot::cli {
namespace {

long long secondsSinceEpoch(const Clock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
}

struct StatusCommandOptions {
    std::optional<std::string> db;
    bool json = false;
};

nlohmann::json recordJson(const celldb::UpdateRecord& record) {
    return {{"provider", record.provider},  {"kind", record.kind},
            {"file", record.file},          {"mccs", record.mccs},
            {"data_day", record.dataDay},   {"rows_read", record.rowsRead},
            {"rows_kept", record.rowsKept}, {"imported_at", formatUtcMinute(record.importedAt)}};
}

// The kinds of problem, the most frequent first.
std::vector<std::pair<std::string, celldb::TallyCount>> dropsMostFirst(
    const celldb::SubmissionTally& tally) {
    // Copied into a vector because the tally's own container is not ordered by count, and must
    // stay unchanged.
    std::vector<std::pair<std::string, celldb::TallyCount>> drops(tally.dropped.begin(),
                                                                  tally.dropped.end());
    // Stable, so kinds with equal counts keep the tally's order and the report does not shuffle
    // between runs: counts 3, 7, 3 come out as 7, then the first 3, then the second.
    std::ranges::stable_sort(
        drops, [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
    return drops;
}

// Adds up the counts of all kinds, so the total matches the sum of the entries listed beside it.
// Observations that were taken are not part of it.
std::uint64_t droppedInAll(const celldb::SubmissionTally& tally) {
    std::uint64_t dropped = 0;
    for (const auto& entry : tally.dropped) {
        dropped += entry.second.count;
    }
    return dropped;
}

// A count of zero has no last time, so JSON gets null instead of a formatted date that never
// happened.
nlohmann::json timeJson(const celldb::TallyCount& count) {
    return count.count == 0 ? nlohmann::json(nullptr)
                            : nlohmann::json(formatUtcMinute(count.lastTime));
}

nlohmann::json submissionsJson(const celldb::SubmissionTally& tally) {
    // Made an array at once: a default json value would be written as null, not [], when nothing
    // was dropped.
    nlohmann::json because = nlohmann::json::array();
    for (const auto& [reason, count] : dropsMostFirst(tally)) {
        // The reason is made valid UTF-8 because dump, called without an error handler in
        // runStatus, throws on other bytes and the whole report would be lost.
        because.push_back({{"reason", validUtf8(reason)},
                           {"count", count.count},
                           {"first", formatUtcMinute(count.firstTime)},
                           {"last", formatUtcMinute(count.lastTime)}});
    }
    return {{"taken", tally.taken.count},
            {"last_taken", timeJson(tally.taken)},
            {"dropped", droppedInAll(tally)},
            {"dropped_because", because}};
}

nlohmann::json statusJson(const std::string& path, bool exists,
                          const celldb::DatabaseStatus& status,
                          const celldb::SubmissionTally& submissions,
                          const std::vector<std::string>& warnings) {
    // exists lets a reader tell a missing file from a database that holds nothing, as both are
    // reported with the same keys.
    nlohmann::json json = {{"database", path}, {"exists", exists}, {"cells", status.cells}};
    json["counts"] = nlohmann::json::array();
    for (const celldb::CellCount& count : status.counts) {
        json["counts"].push_back({{"radio", count.radio},
                                  {"mcc", count.mcc},
                                  {"mnc", count.mnc},
                                  {"cells", count.cells}});
    }
    json["sources"] = nlohmann::json::array();
    for (const celldb::SourceSummary& source : status.sources) {
        // Diffs are listed here one by one, unlike in the text form. import carries the source's
        // id, the same number the text form shows for the user's own sources.
        json["sources"].push_back(
            {{"name", validUtf8(source.name)},
             {"provider", source.credit.provider},
             {"licence", source.credit.licence},
             {"data_day",
              source.dataDay.empty() ? nlohmann::json(nullptr) : nlohmann::json(source.dataDay)},
             {"cells", source.cells},
             {"observations", source.observations},
             {"import", source.id},
             {"trusted", source.trusted}});
    }
    json["observations"] = status.observations;
    json["learnt_cells"] = status.learntCells;
    // The keys last_update and newest_data_day are present even when there is nothing to tell;
    // null marks that case, so readers need not test for a missing key.
    json["last_update"] =
        status.lastUpdate ? recordJson(*status.lastUpdate) : nlohmann::json(nullptr);
    json["newest_data_day"] = status.newestDataDay.empty() ? nlohmann::json(nullptr)
                                                           : nlohmann::json(status.newestDataDay);
    json["submissions"] = submissionsJson(submissions);
    json["warnings"] = warnings;
    return json;
}

// OpenCellID's daily diffs, named "OCID-diff-cell-export-2026-11-01-T000000.csv.gz".
constexpr std::string_view kDiffPrefix = "OCID-diff-cell-export-";
// Length of a day written as YYYY-MM-DD, the part of a diff's name right after the prefix.
constexpr std::size_t kDayLength = 10;

bool isDiff(const celldb::SourceSummary& source) {
    return source.name.starts_with(kDiffPrefix);
}

// The day a diff is of: its name's, else the day its rows tell.
std::string diffDay(const celldb::SourceSummary& source) {
    // Call this only for a source that isDiff accepts: substr throws when the name is shorter than
    // the prefix. A name that ends too early merely gives a short text, which does not parse as a
    // day, so the source's own dataDay is used, and that may be empty.
    const std::string day = source.name.substr(kDiffPrefix.size(), kDayLength);
    return parseUtcDay(day) ? day : source.dataDay;
}

// The daily diffs in one line: "diffs 2026-11-01 … 2026-12-13, 43 days: 43 files, 120
// cells, OpenCellID, CC BY-SA 4.0"; nothing without diffs.
void printDiffs(const std::vector<celldb::SourceSummary>& sources, std::ostream& out) {
    std::vector<std::string> days;
    std::int64_t cells = 0;
    celldb::DataCredit credit;
    for (const celldb::SourceSummary& source : sources) {
        if (isDiff(source)) {
            days.push_back(diffDay(source));
            cells += source.cells;
            // Each diff overwrites the credit, so the line shows that of the last diff in the
            // list; the diffs are taken to share one provider and licence.
            credit = source.credit;
        }
    }
    if (days.empty()) {
        return;
    }
    // Days written as YYYY-MM-DD sort as text in date order, so the ends of the sorted list are
    // the first and last day. An empty day sorts to the front.
    std::ranges::sort(days);
    out << "  diffs " << days.front() << " … " << days.back();
    const auto first = parseUtcDay(days.front());
    const auto last = parseUtcDay(days.back());
    // The day count is left out unless both ends are real days.
    if (first && last) {
        // Both ends count: 2026-11-01 to 2026-12-13 is 42 days apart, so 43 days. This is the
        // calendar span, not the number of diffs; fewer files than days shows that some days have
        // none.
        const auto span = (*last - *first).count() + 1;
        out << ", " << counted(span, "day");
    }
    const std::string line = celldb::creditLine(credit);
    out << ": " << counted(std::ssize(days), "file") << ", " << counted(cells, "cell") << ", "
        << (line.empty() ? "source unknown" : line) << '\n';
}

void printStatus(const celldb::DatabaseStatus& status, std::ostream& out) {
    out << "cells:        " << status.cells << '\n';
    for (const celldb::CellCount& count : status.counts) {
        out << "  " << escapeControls(count.radio) << ' ' << count.mcc << '-' << count.mnc << ": "
            << count.cells << '\n';
    }
    out << "observations: " << status.observations << " of your own, "
        << counted(status.learntCells, "cell") << " learnt from them\n";
    out << "sources:\n";
    for (const celldb::SourceSummary& source : status.sources) {
        if (isDiff(source)) {
            continue;  // summed up below
        }
        // Both conditions matter: a source with neither cells nor observations, or with some of
        // each, goes to the dump line below.
        if (source.cells == 0 && source.observations > 0) {
            // A measurement log or submissions: the user's own, with no dump credit. Its id
            // is what learn --trust-import and --withdraw take.
            out << "  " << escapeControls(learning::shownSourceName(source.name)) << ": "
                << counted(source.observations, "observation") << " of your own, import "
                << source.id << (source.trusted ? ", trusted" : "") << '\n';
            continue;
        }
        // creditLine may give an empty text, which is shown as an unknown source so the line never
        // has a blank between its commas.
        const std::string credit = celldb::creditLine(source.credit);
        out << "  " << escapeControls(source.name) << ": " << counted(source.cells, "cell") << ", "
            << (credit.empty() ? "source unknown" : credit) << ", data of "
            << (source.dataDay.empty() ? "an unknown day" : source.dataDay) << '\n';
    }
    printDiffs(status.sources, out);
    if (status.lastUpdate) {
        const celldb::UpdateRecord& update = *status.lastUpdate;
        out << "last update:  " << update.file << " from " << update.provider << " at "
            << formatUtcMinute(update.importedAt) << ", data of " << update.dataDay << ", "
            << counted(update.rowsRead, "row") << " read, " << update.rowsKept << " kept\n";
    } else {
        out << "last update:  none (cellspot-cli update downloads OpenCellID's data)\n";
    }
}

// What the map service dropped of submissions, the most frequent kind first, and where to
// look; nothing when it never dropped any.
void printSubmissions(const celldb::SubmissionTally& tally, std::ostream& out) {
    // Tests the kinds dropped, not the number taken: submissions that were all taken print nothing
    // here, though the JSON form still reports them.
    if (tally.dropped.empty()) {
        return;
    }
    out << "submissions:  " << counted(static_cast<std::int64_t>(tally.taken.count), "observation")
        << " taken";
    // Everything may have been dropped; then there is no last time to show.
    if (tally.taken.count > 0) {
        out << " (last " << formatUtcMinute(tally.taken.lastTime) << ')';
    }
    out << ", " << droppedInAll(tally) << " dropped:\n";
    for (const auto& [reason, count] : dropsMostFirst(tally)) {
        out << "  " << count.count << ' ' << escapeControls(reason) << " (last "
            << formatUtcMinute(count.lastTime) << ")\n";
    }
    out << "  a client posts what cannot be used; each answer's dropped_because told it why.\n"
           "  Check the program that posts to /v2/geosubmit: its clock, units and radio types.\n";
}

int runStatus(const StatusCommandOptions& options, std::ostream& out, std::ostream& err,
              const Clock& clock) {
    const std::string path = celldb::databasePath(options.db);
    try {
        const auto database = celldb::CellDatabase::openForLookup(path);
        // An empty status stands in for a missing file, so the code below prints one report for
        // both cases.
        const celldb::DatabaseStatus status =
            database ? celldb::readStatus(*database) : celldb::DatabaseStatus{};
        const celldb::SubmissionTally submissions =
            database ? celldb::readSubmissionTally(database->connection())
                     : celldb::SubmissionTally{};
        // Without a file, lookups answer from the sample: that is all there is to say.
        const std::vector<std::string> warnings =
            database ? celldb::statusWarnings(status, secondsSinceEpoch(clock))
                     : std::vector<std::string>{
                           "no database file yet: lookups answer from the bundled SAMPLE DATA "
                           "(made-up cells, not real ones). Download data with: cellspot-cli "
                           "update --mcc 460"};
        // JSON carries the warnings inside the document and leaves err alone; the text form writes
        // them to err instead.
        if (options.json) {
            out << statusJson(path, database.has_value(), status, submissions, warnings).dump(2)
                << '\n';
            return kExitOk;
        }
        // Made only after the JSON branch has returned, so it covers the text report alone.
        const ScopedLineWrap wrapped(out);
        out << "database:     " << path << (database ? "" : " (no file)") << '\n';
        printStatus(status, out);
        printSubmissions(submissions, out);
        for (const std::string& warning : warnings) {
            err << "warning: " << warning << '\n';
        }
        // Warnings do not change the exit code, and neither does a missing file; only an exception
        // makes status fail.
        return kExitOk;
    } catch (const std::exception& error) {
        return reportFailure(error, err);
    }
}

}  // namespace

void addStatusCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err,
                      const Clock& clock) {
    // Shared because the options must outlive this function: CLI11 writes the parsed values into
    // them later, and both closures below hold a copy of the pointer.
    auto options = std::make_shared<StatusCommandOptions>();
    auto* command = app.add_subcommand(
        "status", "What the cell database holds, where it came from and how old it is");
    command->add_option("--db", options->db, "Cell database file");
    command->add_flag("--json", options->json, "Answer in JSON");
    // Runs during parsing and only records the work; nothing is read until the caller invokes run.
    // The streams, run and clock are held by reference, so they must live until then.
    command->callback([options, &run, &out, &err, &clock] {
        run = [options, &out, &err, &clock] { return runStatus(*options, out, err, clock); };
    });
}

}  // namespace cellspot::cli
