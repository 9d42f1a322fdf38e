#include "updater.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "celldb/cell_database.h"
#include "celldb/dates.h"
#include "celldb/import_target.h"
#include "celldb/writer_lock.h"
#include "update/dump_file_check.h"
#include "update/opencellid_address.h"

namespace cellspot::update {
namespace {

// A file downloaded and checked, waiting to be imported.
struct FetchedFile {
    DownloadFile file;
    std::filesystem::path path;
    std::string dataDay;
    std::vector<std::int64_t> mccs;  // empty: keep every MCC
};

std::string joined(const std::vector<std::int64_t>& numbers) {
    std::string text;
    for (const std::int64_t number : numbers) {
        text += (text.empty() ? "" : ",") + std::to_string(number);
    }
    return text;
}

std::vector<std::int64_t> parsedMccs(const std::string& text) {
    std::vector<std::int64_t> mccs;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        mccs.push_back(std::strtoll(text.substr(start, comma - start).c_str(), nullptr, 10));
        start = comma + 1;
    }
    return mccs;
}

// Removes a file when it goes out of scope.
class RemovedAfterwards {
  public:
    explicit RemovedAfterwards(std::filesystem::path path) : path_(std::move(path)) {}
    RemovedAfterwards(const RemovedAfterwards&) = delete;
    RemovedAfterwards& operator=(const RemovedAfterwards&) = delete;
    RemovedAfterwards(RemovedAfterwards&&) = delete;
    RemovedAfterwards& operator=(RemovedAfterwards&&) = delete;
    ~RemovedAfterwards() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

  private:
    std::filesystem::path path_;
};

void say(const UpdatePlan& plan, const std::string& line) {
    if (plan.say) {
        plan.say(line);
    }
}

class Updater {
  public:
    explicit Updater(const UpdatePlan& plan) : plan_(plan) {}

    UpdateResult run() {
        std::optional<celldb::WriterLock> lock;
        try {
            lock = celldb::WriterLock::tryTake(plan_.databasePath);
        } catch (const std::exception& error) {
            return failed(error.what());
        }
        if (!lock) {
            return failed(celldb::lockedMessage(plan_.databasePath));
        }
        try {
            prepareCache();
            if (plan_.kind == UpdateKind::Diffs) {
                applyDiffs();
            } else {
                updateWhole();
            }
        } catch (const std::exception& error) {
            result_.errors.emplace_back(error.what());
        }
        result_.ok = result_.errors.empty();
        return std::move(result_);
    }

  private:
    UpdateResult failed(std::string message) {
        result_.errors.push_back(std::move(message));
        return std::move(result_);
    }

    void prepareCache() {
        std::filesystem::create_directories(plan_.cacheFolder);
        // Partial downloads are the user's data: readable by the user alone.
        chmod(plan_.cacheFolder.c_str(), S_IRWXU);
    }

    // Countries or the world's file: every file fetched and checked, then all imported.
    void updateWhole() {
        std::vector<FetchedFile> fetched;
        if (plan_.kind == UpdateKind::Full) {
            say(plan_, "downloading the world's cell file (several GB; memory stays bounded)");
            auto file = fetch(fullFile(), {});
            if (!file) {
                return;
            }
            fetched.push_back(std::move(*file));
        } else {
            for (const int mcc : plan_.mccs) {
                auto file = fetch(countryFile(mcc), {mcc});
                if (!file) {
                    return;
                }
                fetched.push_back(std::move(*file));
            }
        }
        celldb::ImportTarget target(plan_.databasePath);
        auto database = celldb::CellDatabase::openForImport(target.writePath());
        for (const FetchedFile& file : fetched) {
            if (!import(database, file)) {
                return;
            }
        }
        target.complete(database);
    }

    void applyDiffs() {
        const auto base = lastState();
        if (!base) {
            return;
        }
        const std::string until = plan_.until.value_or(celldb::formatUtcDate(plan_.now));
        const std::vector<std::string> days = daysBetween(base->lastDay, until);
        if (days.empty()) {
            say(plan_, "the database holds OpenCellID's data up to " + base->lastDay +
                           "; no diff to apply up to " + until);
            return;
        }
        std::optional<celldb::CellDatabase> database;
        const std::string today = celldb::formatUtcDate(plan_.now);
        for (const std::string& day : days) {
            const DownloadFile file = diffFile(day);
            if (base->applied.contains(file.name)) {
                continue;
            }
            auto fetched = fetch(file, base->mccs, day);
            if (!fetched) {
                if (missing_ && day == today) {
                    // Today's diff is published once the day is over: not a fault. The
                    // note replaces this one error only; an earlier one would have
                    // stopped the loop.
                    result_.errors.pop_back();
                    say(plan_, "the diff of " + day + " is not published yet");
                }
                return;
            }
            if (!database) {
                database = celldb::CellDatabase::openForImport(plan_.databasePath);
            }
            // A day not applied whole stops the run: a later day on top of it would
            // leave a gap that no later run fills.
            if (!import(*database, *fetched)) {
                return;
            }
        }
    }

    struct LastState {
        std::string lastDay;
        std::vector<std::int64_t> mccs;
        std::set<std::string> applied;
    };

    // The day of the newest OpenCellID data, the MCCs its complete file kept, and the
    // diffs applied since.
    std::optional<LastState> lastState() {
        const auto database = celldb::CellDatabase::openForLookup(plan_.databasePath);
        const auto records = database ? celldb::updatesOf(database->connection(),
                                                          std::string(celldb::kOpenCellIdProvider))
                                      : std::vector<celldb::UpdateRecord>{};
        const auto complete =
            std::find_if(records.rbegin(), records.rend(),
                         [](const auto& record) { return record.kind != "diff"; });
        if (complete == records.rend()) {
            result_.errors.emplace_back(
                "the database holds no OpenCellID file to apply diffs to; download one first "
                "with: cellspot-cli update --mcc 460 (or --full)");
            return std::nullopt;
        }
        LastState state{complete->dataDay, parsedMccs(complete->mccs), {}};
        for (auto record = complete.base(); record != records.end(); ++record) {
            state.applied.insert(record->file);
            state.lastDay = std::max(state.lastDay, record->dataDay);
        }
        return state;
    }

    // Downloads and checks one file; nullopt after recording why it cannot be used.
    std::optional<FetchedFile> fetch(const DownloadFile& file, std::vector<std::int64_t> mccs,
                                     const std::string& dataDay = "") {
        const std::string shown = shownAddress(plan_.source, file);
        say(plan_, "downloading " + shown);
        const std::filesystem::path part = plan_.cacheFolder / (file.name + ".part");
        const DownloadOutcome outcome = download(downloadAddress(plan_.source, plan_.token, file),
                                                 plan_.token, part, plan_.download);
        if (const auto* failure = std::get_if<DownloadFailure>(&outcome)) {
            missing_ = failure->kind == FailureKind::Missing;
            result_.errors.push_back(file.name + ": " + failure->message +
                                     adviceFor(*failure, file));
            return std::nullopt;
        }
        const auto& done = std::get<Downloaded>(outcome);
        say(plan_, "checking " + file.name + " (" + std::to_string(done.bytes) + " bytes)");
        if (const std::string problem = checkDumpFile(part); !problem.empty()) {
            discardPartFile(part);
            result_.errors.push_back(file.name + ": the downloaded file is " + problem +
                                     "; nothing was imported. Run the update again; if it "
                                     "persists, the download service is sending a bad file");
            return std::nullopt;
        }
        std::string day = dataDay;
        if (day.empty()) {
            day = celldb::formatUtcDate(done.lastModified.value_or(plan_.now));
        }
        return FetchedFile{file, part, day, std::move(mccs)};
    }

    static std::string adviceFor(const DownloadFailure& failure, const DownloadFile& file) {
        if (failure.kind == FailureKind::Missing && file.type == "diff") {
            return ". A missing day cannot be skipped: start again from a complete file with "
                   "cellspot-cli update --mcc 460 (or --full)";
        }
        return "; the database was not changed";
    }

    // Imports and records one file; false after recording why it was not applied whole.
    [[nodiscard]] bool import(celldb::CellDatabase& database, const FetchedFile& file) {
        say(plan_, "importing " + file.file.name);
        // Under its own name, which the database records as the source; gone afterwards.
        const std::filesystem::path whole = plan_.cacheFolder / file.file.name;
        std::filesystem::rename(file.path, whole);
        discardPartFile(file.path);
        const RemovedAfterwards removal{whole};
        celldb::ImportOptions options;
        options.mccs = file.mccs;
        options.memoryBytes = plan_.importMemoryBytes;
        options.progress = plan_.importProgress;
        options.wholeFilesOnly = true;
        options.credit = celldb::DataCredit{std::string(celldb::kOpenCellIdProvider),
                                            std::string(celldb::kOpenCellIdLicence)};
        options.dataDay = file.dataDay;
        const celldb::ImportReport report =
            plan_.importFile ? plan_.importFile(database, whole.string(), options)
                             : celldb::importDumps(database, {whole.string()}, options);
        addUp(report);
        if (!report.fileErrors.empty()) {
            result_.errors.insert(result_.errors.end(), report.fileErrors.begin(),
                                  report.fileErrors.end());
            return false;
        }
        const celldb::UpdateRecord record{std::string(celldb::kOpenCellIdProvider),
                                          file.file.type,
                                          file.file.name,
                                          joined(file.mccs),
                                          file.dataDay,
                                          report.rowsRead,
                                          report.kept + report.replaced,
                                          plan_.now};
        celldb::recordUpdate(database.connection(), record);
        result_.applied.push_back(record);
        return true;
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
        for (const auto& row : report.firstMalformed) {
            if (sum.firstMalformed.size() < celldb::ImportReport::kMalformedShown) {
                sum.firstMalformed.push_back(row);
            }
        }
    }

    const UpdatePlan& plan_;
    UpdateResult result_;
    bool missing_ = false;
};

}  // namespace

UpdateResult runUpdate(const UpdatePlan& plan) {
    return Updater(plan).run();
}

std::filesystem::path defaultCacheFolder() {
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    if (cacheHome != nullptr && *cacheHome == '/') {
        return std::filesystem::path(cacheHome) / "cellspot";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".cache" / "cellspot";
}

std::vector<std::string> daysBetween(const std::string& after, const std::string& until) {
    const auto first = celldb::parseUtcDay(after);
    const auto last = celldb::parseUtcDay(until);
    std::vector<std::string> days;
    if (!first || !last) {
        return days;
    }
    for (auto day = *first + std::chrono::days(1); day <= *last; day += std::chrono::days(1)) {
        days.push_back(celldb::formatDay(day));
    }
    return days;
}

}  // namespace cellspot::update
