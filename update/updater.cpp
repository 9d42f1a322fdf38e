/*
 * Carries out one update: probe the writer lock, tidy the cache folder, download and check files,
 * then import them under the writer lock. Complete files and daily diffs take separate paths that
 * share fetch() and import(), with FetchedFile carrying each file from one to the other. The
 * records that import() writes are what lastState() reads in a later run to decide which days are
 * due. Failures travel as Result values; run() turns exceptions into the same form and hides
 * secrets in the text.
 */
#include "updater.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>

#include "celldb/cell_database.h"
#include "celldb/import_target.h"
#include "celldb/writer_lock.h"
#include "core/dates.h"
#include "core/plural.h"
#include "core/printable.h"
#include "core/text_list.h"
#include "files/removed_at_scope_exit.h"
#include "net/secret_text.h"
#include "update/dump_file_check.h"
#include "update/opencellid_address.h"

namespace cellspot::update {
namespace {

// A file downloaded and checked, waiting to be imported.
struct FetchedFile {
    DownloadFile file;
    std::filesystem::path path;
    // A diff's own day, or for a complete file the one dataDayOf() derives. It is stored in the
    // record, and later runs count the due days from it.
    std::string dataDay;
    std::vector<std::int64_t> mccs;  // empty: keep every MCC
};

// A download that failed, with its kind: a diff not published yet is no fault.
struct FetchFailure {
    Failure failure;
    std::optional<FailureKind> kind;  // none: the file came but failed its check
};

using Fetched = std::variant<FetchedFile, FetchFailure>;

// The form in which a record stores its MCC filter; parsedMccs() reads it back when diffs are
// applied. For example, {460, 461} becomes "460,461".
std::string joined(const std::vector<std::int64_t>& numbers) {
    std::vector<std::string> texts;
    std::ranges::transform(numbers, std::back_inserter(texts),
                           [](std::int64_t number) { return std::to_string(number); });
    return joinTexts(texts, ",");
}

std::vector<std::int64_t> parsedMccs(const std::string& text) {
    std::vector<std::int64_t> mccs;
    for (const std::string& mcc : splitTexts(text, ",")) {
        mccs.push_back(std::strtoll(mcc.c_str(), nullptr, 10));
    }
    return mccs;
}

// Rebuilds the options that ask for the same selection again, for use in advice to the user: {460,
// 461} gives " --mcc 460 --mcc 461", and an empty list, which stands for every MCC, gives "
// --full".
std::string mccOptions(const std::vector<std::int64_t>& mccs) {
    std::string options;
    for (const std::int64_t mcc : mccs) {
        options += " --mcc " + std::to_string(mcc);
    }
    return options.empty() ? " --full" : options;
}

// Removes the partial files of fetched files that were not imported, when it goes out of
// scope: whole and checked, they would only be fetched again.
class LeftoversDiscarded {
  public:
    explicit LeftoversDiscarded(const std::vector<FetchedFile>& files) : files_(files) {}
    LeftoversDiscarded(const LeftoversDiscarded&) = delete;
    LeftoversDiscarded& operator=(const LeftoversDiscarded&) = delete;
    LeftoversDiscarded(LeftoversDiscarded&&) = delete;
    LeftoversDiscarded& operator=(LeftoversDiscarded&&) = delete;
    ~LeftoversDiscarded() {
        for (const FetchedFile& file : files_) {
            discardPartFile(file.path);
        }
    }

  private:
    // A reference and not a copy: the guard is created while the vector is still empty and must
    // see the files pushed later.
    const std::vector<FetchedFile>& files_;
};

// A partial download untouched this long is not resumed any more: its file is gone from
// the service or was fetched whole since.
constexpr auto kStalePartAge = std::chrono::days(7);

// What a partial download keeps between runs; anything else in the cache folder was left
// by a run stopped by force (a file renamed for import, a validator being written).
bool keptBetweenRuns(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    return name.ends_with(".part") || name.ends_with(".part.validator");
}

void say(const UpdatePlan& plan, const std::string& line) {
    // The callback is optional, and calling an empty std::function would throw
    // std::bad_function_call.
    if (plan.say) {
        plan.say(line);
    }
}

class Updater {
  public:
    explicit Updater(const UpdatePlan& plan)
        : plan_(plan), secrets_(plan.token, plan.source), download_(plan.download) {
        download_.timeLimit = plan.timeLimit;
        // One point in time for the whole run, so the files share the allowance: with 7200
        // seconds, a first file finished after 5000 leaves 2200 for the rest. The steady clock
        // keeps it unaffected by changes to the system time.
        download_.deadline = std::chrono::steady_clock::now() + plan.timeLimit;
    }

    UpdateResult run() {
        Result<Done> outcome = Failure{""};
        try {
            outcome = runLocked();
        } catch (const std::exception& error) {
            outcome = Failure{error.what()};
        }
        // Each failure text leaves through this line, including the what() of an exception, so the
        // token and the source's credentials are hidden in one place. A new way out of run() must
        // do the same.
        result_.outcome = outcome.ok() ? outcome : Failure{secrets_.hiddenIn(outcome.failure())};
        // Moves the member out, so an Updater serves for a single run.
        return std::move(result_);
    }

  private:
    // The two locks live for different spans. The writer lock is only probed: the temporary ends
    // with the if condition, which leaves other writers free during the downloads. The cache lock
    // is a named variable and stays held until the downloads and imports are over.
    Result<Done> runLocked() {
        // Refused at once while another writer is busy, rather than after a download.
        if (!celldb::WriterLock::tryTake(plan_.databasePath)) {
            return Failure{celldb::lockedMessage(plan_.databasePath)};
        }
        std::filesystem::create_directories(plan_.cacheFolder);
        const auto cacheLock = celldb::WriterLock::tryTakeFolder(plan_.cacheFolder.string());
        if (!cacheLock) {
            return Failure{"another update is downloading into " + plan_.cacheFolder.string() +
                           "; wait for it to finish and try again"};
        }
        // Needs the cache lock, because it deletes files that another run could still be writing.
        if (auto prepared = prepareCache(); !prepared.ok()) {
            return prepared;
        }
        return plan_.kind == UpdateKind::Diffs ? applyDiffs() : updateWhole();
    }

    Result<Done> prepareCache() {
        // Partial downloads are the user's data: readable by the user alone.
        if (chmod(plan_.cacheFolder.c_str(), S_IRWXU) != 0) {
            return Failure{"cannot make the cache folder " + plan_.cacheFolder.string() +
                           " private (chmod 700: " + std::strerror(errno) +
                           "); nothing was downloaded"};
        }
        std::size_t removed = 0;
        const auto staleBefore = std::filesystem::file_time_type::clock::now() - kStalePartAge;
        for (const auto& entry : std::filesystem::directory_iterator(plan_.cacheFolder)) {
            std::error_code failed;
            // On an error last_write_time returns the smallest possible time, which would look
            // very old; testing failed after the call keeps such a file from counting as stale.
            const bool stale = entry.last_write_time(failed) < staleBefore && !failed;
            // A name without one of the two kept endings goes whatever its age, while a partial
            // download goes only once it is stale. So "460.csv.gz" is removed at once, and
            // "460.csv.gz.part" after seven days without a write.
            const bool leftover =
                !keptBetweenRuns(entry.path()) || (stale && entry.path().extension() == ".part");
            // Only regular files are removed; a subfolder stays even though its name does not
            // match.
            if (entry.is_regular_file(failed) && leftover) {
                discardPartFile(entry.path());
                ++removed;
            }
        }
        if (removed > 0) {
            say(plan_, "removed " + counted(removed, "file") + " that a stopped update left in " +
                           plan_.cacheFolder.string());
        }
        return Done{};
    }

    // The writer lock for applying what was downloaded; a failure when another holds it.
    [[nodiscard]] Result<celldb::WriterLock> writerLock() const {
        // The probe in runLocked() kept nothing, so another writer may have started since. This is
        // the lock the import relies on.
        auto lock = celldb::WriterLock::tryTake(plan_.databasePath);
        if (!lock) {
            return Failure{celldb::lockedMessage(plan_.databasePath) +
                           " (it began while this update was downloading)"};
        }
        return std::move(*lock);
    }

    // Countries or the world's file: every file fetched and checked, then all imported.
    Result<Done> updateWhole() {
        std::vector<FetchedFile> fetched;
        // Declared after the vector, so it is destroyed before it and can still walk the files on
        // each way out.
        const LeftoversDiscarded leftovers(fetched);
        std::vector<std::pair<DownloadFile, std::vector<std::int64_t>>> wanted;
        if (plan_.kind == UpdateKind::Full) {
            say(plan_, "downloading the world's cell file (several GB; memory stays bounded)");
            wanted.emplace_back(fullFile(), std::vector<std::int64_t>{});
        } else {
            for (const int mcc : plan_.mccs) {
                wanted.emplace_back(countryFile(mcc), std::vector<std::int64_t>{mcc});
            }
        }
        for (const auto& [file, mccs] : wanted) {
            // No day is passed, so fetch() derives it from the server's Last-Modified time.
            Fetched got = fetch(file, mccs, std::nullopt);
            if (auto* failed = std::get_if<FetchFailure>(&got)) {
                // Nothing has been imported at this point: if the second of two countries fails,
                // the first is not applied either, and its file is discarded.
                return failed->failure;
            }
            fetched.push_back(std::move(std::get<FetchedFile>(got)));
        }
        // Must stay a named variable until the function returns, since it owns the lock that
        // covers the imports and complete().
        const auto lock = writerLock();
        if (!lock.ok()) {
            return Failure{lock.failure()};
        }
        // The imports go to the path the target names, which need not be the database's own.
        // complete() is reached only after the last file went in; a failed import returns before
        // it.
        celldb::ImportTarget target(plan_.databasePath);
        auto database = celldb::CellDatabase::openForImport(target.writePath());
        for (const FetchedFile& file : fetched) {
            if (auto imported = import(database, file); !imported.ok()) {
                return imported;
            }
        }
        target.complete(database);
        return Done{};
    }

    // Works out the due days from the database's own records, fetches their diffs oldest first up
    // to the first one that does not arrive, and applies those it has in the same order.
    Result<Done> applyDiffs() {
        const auto base = lastState();
        if (!base.ok()) {
            return Failure{base.failure()};
        }
        const std::string today = formatUtcDate(plan_.now);
        const std::string& lastDay = base.value().lastDay;
        // A day that is no date would count no days and pass for "nothing to apply".
        if (!parseUtcDay(lastDay)) {
            return Failure{
                "the database's record of the day of its OpenCellID data is damaged (\"" +
                escapeControls(lastDay) +
                "\" is no day written YYYY-MM-DD); download a complete file again "
                "with: cellspot-cli update" +
                mccOptions(base.value().mccs)};
        }
        // Dates written YYYY-MM-DD sort as text in calendar order, so comparing strings is enough:
        // "2024-09-30" is less than "2024-10-01". Without this check a future day would give an
        // empty list of days and look like an up-to-date database.
        if (lastDay > today) {
            return Failure{"the database says its OpenCellID data is of " + lastDay +
                           ", after today (" + today +
                           "); download a complete file again with: "
                           "cellspot-cli update" +
                           mccOptions(base.value().mccs)};
        }
        // A diff's day is its date: never after today.
        const std::string until = std::min(plan_.until.value_or(today), today);
        // The last day held is left out and until is included: 2024-03-01 and 2024-03-04 give the
        // 2nd, 3rd and 4th.
        const std::vector<std::string> days = daysBetween(lastDay, until);
        if (days.empty()) {
            say(plan_, "the database holds OpenCellID's data up to " + lastDay +
                           "; no diff to apply up to " + until);
            return Done{};
        }
        // Decided before any download starts. Exactly 60 days still pass, 61 do not.
        if (days.size() > kMostDiffsARun) {
            return Failure{"the database holds OpenCellID's data up to " + lastDay + ", " +
                           std::to_string(days.size()) + " days ago: more than " +
                           std::to_string(kMostDiffsARun) +
                           " daily diffs; download a complete file instead with: "
                           "cellspot-cli update" +
                           mccOptions(base.value().mccs)};
        }
        std::vector<FetchedFile> fetched;
        const LeftoversDiscarded leftovers(fetched);
        std::optional<Failure> stopped;
        for (const std::string& day : days) {
            const DownloadFile file = diffFile(day);
            // Goes by the recorded file name and not the day, so a diff already noted since the
            // complete file is not fetched or applied twice.
            if (base.value().applied.contains(file.name)) {
                continue;
            }
            Fetched got = fetch(file, base.value().mccs, day);
            if (auto* failed = std::get_if<FetchFailure>(&got)) {
                // Only today's diff may be absent without a failure; the same answer for an
                // earlier day is a real gap. Both cases end the loop, because the days after it
                // build on the absent one.
                if (failed->kind == FailureKind::Missing && day == today) {
                    // Today's diff is published once the day is over: not a fault.
                    say(plan_, "the diff of " + day + " is not published yet");
                } else {
                    stopped = failed->failure;
                }
                break;
            }
            fetched.push_back(std::move(std::get<FetchedFile>(got)));
        }
        // The days before a failed download are whole: applied, then the failure told.
        if (!fetched.empty()) {
            // A failed import is returned in place of a download failure still waiting in stopped.
            if (auto applied = applyInOrder(fetched); !applied.ok()) {
                return applied;
            }
        }
        // If the 2nd arrives and the 3rd fails to download, the 2nd is imported and recorded
        // before this failure is returned, so the next run begins with the 3rd.
        if (stopped) {
            return *stopped;
        }
        return Done{};
    }

    // Expects the files in ascending order of day, as applyDiffs() collects them. It writes to the
    // database path itself, without the ImportTarget that updateWhole() uses, and import() records
    // each day before the next one starts.
    Result<Done> applyInOrder(const std::vector<FetchedFile>& fetched) {
        const auto lock = writerLock();
        if (!lock.ok()) {
            return Failure{lock.failure()};
        }
        auto database = celldb::CellDatabase::openForImport(plan_.databasePath);
        for (const FetchedFile& file : fetched) {
            // A day not applied whole stops the run: a later day on top of it would leave a
            // gap that no later run fills.
            if (auto imported = import(database, file); !imported.ok()) {
                return imported;
            }
        }
        return Done{};
    }

    // The starting point for diffs. mccs is the filter of the newest complete file and is used
    // again for each diff, so that rows of other MCCs are not added; applied holds file names as
    // diffFile() builds them.
    struct LastState {
        std::string lastDay;
        std::vector<std::int64_t> mccs;
        std::set<std::string> applied;
    };

    // The day of the newest OpenCellID data, the MCCs its complete file kept, and the
    // diffs applied since.
    [[nodiscard]] Result<LastState> lastState() const {
        const auto database = celldb::CellDatabase::openForLookup(plan_.databasePath);
        // A database that cannot be opened for lookup is treated as one without records, and so
        // ends in the advice to download a complete file.
        const auto records = database ? celldb::updatesOf(database->connection(),
                                                          std::string(celldb::kOpenCellIdProvider))
                                      : std::vector<celldb::UpdateRecord>{};
        // Searches from the back for the newest record that is not a diff. This counts on the
        // records being in order from oldest to newest.
        const auto complete =
            std::find_if(records.rbegin(), records.rend(),
                         [](const auto& record) { return record.kind != "diff"; });
        if (complete == records.rend()) {
            return Failure{
                "the database holds no OpenCellID file to apply diffs to; download one first "
                "with: cellspot-cli update --mcc 460 (or --full)"};
        }
        LastState state{complete->dataDay, parsedMccs(complete->mccs), {}};
        // base() of a reverse iterator points one element past the one it refers to, so the loop
        // starts just after the complete file. With the records mcc, diff, diff it visits both
        // diffs; if the complete file is the newest record, it visits none and lastDay stays that
        // file's day.
        for (auto record = complete.base(); record != records.end(); ++record) {
            state.applied.insert(record->file);
            // Taking the maximum keeps the day from moving back when a diff's day is earlier than
            // that of the complete file.
            state.lastDay = std::max(state.lastDay, record->dataDay);
        }
        return state;
    }

    // Downloads and checks one file; for a diff, dataDay is its day.
    Fetched fetch(const DownloadFile& file, std::vector<std::int64_t> mccs,
                  const std::optional<std::string>& dataDay) {
        say(plan_, "downloading " + shownAddress(plan_.source, file));
        // The path depends only on the file's name, so a later run finds the same partial download
        // and can resume it.
        const std::filesystem::path part = plan_.cacheFolder / (file.name + ".part");
        const DownloadOutcome outcome =
            download(downloadAddress(plan_.source, plan_.token, file), secrets_, part, download_);
        if (const auto* failure = std::get_if<DownloadFailure>(&outcome)) {
            return FetchFailure{
                Failure{file.name + ": " + failure->message + adviceFor(*failure, file)},
                failure->kind};
        }
        const auto& done = std::get<Downloaded>(outcome);
        say(plan_, "checking " + file.name + " (" +
                       counted(static_cast<std::int64_t>(done.bytes), "byte") + ")");
        if (const auto checked = checkDumpFile(part); !checked.ok()) {
            // A failed download returns above with its partial file left alone for resuming. This
            // one arrived complete but bad, and resuming could not mend it, so it is deleted and
            // the next run starts afresh.
            discardPartFile(part);
            // Carries no kind, so applyDiffs() cannot take a damaged file for today's diff that is
            // not published yet.
            return FetchFailure{
                Failure{file.name + ": the downloaded file is " + checked.failure() +
                        "; nothing was imported. Run the update again; if it persists, the "
                        "download service is sending a bad file"},
                std::nullopt};
        }
        // For a diff the caller's day wins over Last-Modified, which tells when the file was
        // written and not which day it covers.
        return FetchedFile{file, part, dataDay.value_or(dataDayOf(done.lastModified, plan_.now)),
                           std::move(mccs)};
    }

    // Completes the message of a failed download. A missing diff has its own advice, because the
    // days after it cannot be applied without it.
    static std::string adviceFor(const DownloadFailure& failure, const DownloadFile& file) {
        if (failure.kind == FailureKind::Missing && file.type == "diff") {
            return ". A missing day cannot be skipped: start again from a complete file with "
                   "cellspot-cli update --mcc 460 (or --full)";
        }
        return "; the database was not changed";
    }

    // Imports and records one file; a failure when it was not applied whole.
    Result<Done> import(celldb::CellDatabase& database, const FetchedFile& file) {
        say(plan_, "importing " + file.file.name);
        // Under its own name, which the database records as the source; gone afterwards.
        const std::filesystem::path whole = plan_.cacheFolder / file.file.name;
        // The rename stays within the cache folder. Without the .part ending the file no longer
        // counts as a partial download, so prepareCache() clears it away if this run is killed
        // during the import.
        std::filesystem::rename(file.path, whole);
        discardPartFile(file.path);
        // Set up before the import so that the file is removed on success, on a reported error and
        // on an exception.
        const files::RemovedAtScopeExit removal{whole};
        celldb::ImportOptions options;
        options.mccs = file.mccs;
        options.memoryBytes = plan_.importMemoryBytes;
        options.progress = plan_.importProgress;
        options.wholeFilesOnly = true;
        options.credit = celldb::DataCredit{std::string(celldb::kOpenCellIdProvider),
                                            std::string(celldb::kOpenCellIdLicence)};
        options.dataDay = file.dataDay;
        // Used by both failures below. Each returns before recordUpdate(), which is why a later
        // run still sees the file as due.
        const std::string notRecorded =
            ". " + file.file.name + " is not recorded as applied; the next run fetches it again";
        celldb::ImportReport report;
        // Caught here and not left to run(), where the message would lack the file's name and the
        // note that it was not recorded.
        try {
            report = plan_.importFile ? plan_.importFile(database, whole.string(), options)
                                      : celldb::importDumps(database, {whole.string()}, options);
        } catch (const std::exception& error) {
            return Failure{file.file.name + ": the import failed part way (" + error.what() + ")" +
                           notRecorded};
        }
        // Comes before the error check, so the totals include what was read from a file that then
        // reports errors. A file whose import throws adds nothing.
        addUp(report);
        if (!report.fileErrors.empty()) {
            std::string message;
            for (const std::string& error : report.fileErrors) {
                message += (message.empty() ? "" : "; ") + error;
            }
            return Failure{message + notRecorded};
        }
        // The row count stored last but one is kept plus replaced: 700 kept and 50 replaced out of
        // 1000 read are recorded as 1000 and 750.
        const celldb::UpdateRecord record{std::string(celldb::kOpenCellIdProvider),
                                          file.file.type,
                                          file.file.name,
                                          joined(file.mccs),
                                          file.dataDay,
                                          report.rowsRead,
                                          report.kept + report.replaced,
                                          plan_.now};
        // Recorded in the database first: if this throws, the result does not list the file as
        // applied.
        celldb::recordUpdate(database.connection(), record);
        result_.applied.push_back(record);
        return Done{};
    }

    void addUp(const celldb::ImportReport& report) {
        celldb::ImportReport& sum = result_.report;
        sum.rowsRead += report.rowsRead;
        sum.kept += report.kept;
        sum.replaced += report.replaced;
        sum.unchanged += report.unchanged;
        sum.filtered += report.filtered;
        sum.malformed += report.malformed;
        sum.discarded += report.discarded;
        // The limit on sample rows holds for the whole run, so the earlier files fill it first and
        // later samples are dropped, while the malformed count above stays complete.
        for (const auto& row : report.firstMalformed) {
            if (sum.firstMalformed.size() < celldb::ImportReport::kMalformedShown) {
                sum.firstMalformed.push_back(row);
            }
        }
    }

    // A reference, so the plan must outlive the Updater; runUpdate() ensures this by using a
    // temporary that ends within the call.
    const UpdatePlan& plan_;
    const net::Secrets secrets_;
    // A copy, because the constructor sets the time limit and deadline in it while the plan stays
    // const.
    DownloadSettings download_;
    UpdateResult result_;
};

}  // namespace

UpdateResult runUpdate(const UpdatePlan& plan) {
    return Updater(plan).run();
}

std::string dataDayOf(std::optional<std::int64_t> lastModified, std::int64_t now) {
    // The test for a value comes first, so an empty optional is not dereferenced. Both bounds are
    // inclusive. With now at 1700000000, a time of 0 lies before the earliest day and the result
    // is 2023-11-14, the day of now.
    const bool believable =
        lastModified && *lastModified >= kEarliestDataTime && *lastModified <= now;
    return formatUtcDate(believable ? *lastModified : now);
}

std::vector<std::string> daysBetween(const std::string& after, const std::string& until) {
    const auto first = parseUtcDay(after);
    const auto last = parseUtcDay(until);
    std::vector<std::string> days;
    if (!first || !last) {
        return days;
    }
    // Steps through calendar days, so month ends and leap years need no special care: after
    // 2024-02-28 until 2024-03-01 gives 2024-02-29 and 2024-03-01. If until is not later than
    // after, the loop does not start.
    for (auto day = *first + std::chrono::days(1); day <= *last; day += std::chrono::days(1)) {
        days.push_back(formatDay(day));
    }
    return days;
}

}  // namespace cellspot::update
