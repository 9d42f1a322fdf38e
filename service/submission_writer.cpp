/*
 * Takes submissions on the callers' threads and stores them from one background thread. A
 * submission is appended to the spool and queued under one mutex, then flushed outside it; the
 * thread regularly closes the current spool file, takes the queue with its files, and writes the
 * batch without holding the mutex. Files are removed only after a successful write, while a batch
 * that failed goes back to the head of the queue. Dropped counts travel the same way in a tally
 * beside the queue.
 */
#include "submission_writer.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "celldb/cell_database.h"
#include "celldb/observation_store.h"
#include "celldb/sqlite.h"
#include "celldb/writer_lock.h"
#include "learning/log_importer.h"

namespace cellspot::service {
namespace {

constexpr auto kBatchInterval = std::chrono::milliseconds(200);
// A database that cannot take a batch now will not take it again at once.
constexpr auto kRetryAfterFailure = std::chrono::seconds(5);

// Errors are ignored: a file that stays is replayed by a later run, and the database keeps its
// observations once.
void removeFiles(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

// Puts front ahead of what back has gathered since, leaving the result in back: front 1, 2 and
// back 3 make back 1, 2, 3. What is left in front is not to be used.
template <typename T>
void putBefore(std::vector<T>& front, std::vector<T>& back) {
    front.insert(front.end(), std::make_move_iterator(back.begin()),
                 std::make_move_iterator(back.end()));
    back.swap(front);
}

// Observations all of one moment.
celldb::TallyCount countAt(std::uint64_t count, std::int64_t unixTime) {
    return {count, unixTime, unixTime};
}

// Counts alone never make a database file: without one, lookups answer from the sample data
// and status says so. They wait for the first observations stored.
bool holdsADatabase(const std::string& path) {
    // A missing file sets the error, and an empty one holds no database yet; both give false.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return !error && size > 0;
}

std::uint64_t droppedIn(const celldb::SubmissionTally& tally) {
    std::uint64_t dropped = 0;
    for (const auto& entry : tally.dropped) {
        dropped += entry.second.count;
    }
    return dropped;
}

}  // namespace

SubmissionWriter::SubmissionWriter(std::string databasePath, std::uint64_t mostObservations,
                                   const Clock& clock)
    : databasePath_(std::move(databasePath)),
      mostObservations_(mostObservations),
      clock_(clock),
      spool_(spoolFolderOf(databasePath_)) {
    // No lock is needed up to the start of the thread, as nothing else can reach the members yet.
    // The replay has to come before the first append, which would add a file of this run.
    SpooledObservations left = spool_.replay();
    if (left.damagedLines > 0) {
        std::fprintf(stderr,
                     "warning: %llu submissions in %s were cut short by a crash before they "
                     "were accepted; they are skipped\n",
                     static_cast<unsigned long long>(left.damagedLines), spool_.folder().c_str());
    }
    // What is replayed counts towards kMostQueuedObservations, so new submissions may be answered
    // Full until it is stored.
    queue_ = std::move(left.observations);
    queuedFiles_ = std::move(left.files);
    thread_ = std::thread([this] { run(); });
}

SubmissionWriter::~SubmissionWriter() {
    {
        // Set under the mutex, so that the thread cannot check the flag, miss the notification and
        // then sleep out its interval, which is five seconds after a failure.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

SubmitOutcome SubmissionWriter::submit(const std::vector<celldb::Observation>& observations) {
    std::shared_ptr<SpoolFile> file;
    {
        const std::lock_guard lock(mutex_);
        // A submission is taken whole or not at all: with 199,990 waiting, 10 more fit and 11 are
        // refused.
        if (queue_.size() + observations.size() > kMostQueuedObservations) {
            return SubmitOutcome::Full;
        }
        // The cap applies once countStored has set stored_. Queued observations count as if all
        // were new.
        if (stored_ && *stored_ + queue_.size() + observations.size() > mostObservations_) {
            return SubmitOutcome::AtCap;
        }
        // Appended and queued under one lock, so that run, which rotates and swaps under it too,
        // gets files that match its batch.
        SubmissionSpool::Appended appended = spool_.append(observations);
        if (appended.problem) {
            std::fprintf(stderr, "warning: a submission was refused: %s\n",
                         appended.problem->c_str());
            return SubmitOutcome::NotSaved;
        }
        queue_.insert(queue_.end(), observations.begin(), observations.end());
        // The shared pointer keeps the descriptor open for the flush below, even if run rotates or
        // removes the file meanwhile.
        file = std::move(appended.file);
    }
    // Flushed outside the lock, so that submissions arriving together share a flush. One
    // that fails here is still stored; its client, told otherwise, may send it again, and
    // the database keeps an observation once.
    if (const auto problem = file->sync()) {
        std::fprintf(stderr, "warning: a submission was refused: %s\n", problem->c_str());
        return SubmitOutcome::NotSaved;
    }
    return SubmitOutcome::Accepted;
}

void SubmissionWriter::countDropped(const SubmissionCount& count) {
    if (count.droppedBecause.empty()) {
        return;
    }
    // One time for all kinds of this submission, read before the lock is taken.
    const std::int64_t now = unixSeconds(clock_);
    const std::lock_guard lock(mutex_);
    for (const auto& [kind, times] : count.droppedBecause) {
        tally_.dropped[kind].add(countAt(times, now));
    }
}

void SubmissionWriter::run() {
    // Before the lock, because countStored takes the mutex itself.
    countStored();
    std::unique_lock lock(mutex_);
    std::chrono::milliseconds interval = kBatchInterval;
    for (;;) {
        // Only stopping ends the wait early; a submission waits for the interval to pass, which
        // lets others join its batch.
        wake_.wait_for(lock, interval, [this] { return stopping_; });
        // Copied before the batch is taken: a stop that comes during the write leads to one more
        // round, which takes what was queued meanwhile.
        const bool stopping = stopping_;
        if (auto closed = spool_.rotate()) {
            queuedFiles_.push_back(std::move(*closed));
        }
        std::vector<celldb::Observation> batch;
        std::vector<std::filesystem::path> files;
        batch.swap(queue_);
        files.swap(queuedFiles_);
        celldb::SubmissionTally tally;
        // Otherwise the counts stay in tally_ for a later round.
        if (!batch.empty() || holdsADatabase(databasePath_)) {
            std::swap(tally, tally_);
        }
        // write locks the mutex to update stored_, so holding it here would deadlock; submissions
        // also go on during a slow write.
        lock.unlock();
        const Written written =
            batch.empty() && tally.empty() ? Written::Stored : write(batch, tally);
        if (written == Written::Stored) {
            // Only after the write: a crash in between leaves files to replay, not observations
            // lost.
            removeFiles(files);
        }
        lock.lock();
        // Submissions may have arrived during the write, so the batch goes back before them and
        // its files before theirs.
        if (written != Written::Stored) {
            putBefore(batch, queue_);
            putBefore(files, queuedFiles_);
            tally_.add(tally);
        }
        // A busy database is tried again after 200 milliseconds, a failed write after five
        // seconds.
        interval = written == Written::Failed ? kRetryAfterFailure : kBatchInterval;
        if (stopping) {
            if (!queue_.empty()) {
                std::fprintf(stderr,
                             "%zu submitted observations wait in %s; they are stored when the "
                             "service runs again\n",
                             queue_.size(), spool_.folder().c_str());
            }
            if (const std::uint64_t dropped = droppedIn(tally_); dropped > 0) {
                std::fprintf(stderr,
                             "warning: %llu dropped observations could not be counted in %s; "
                             "status does not show them\n",
                             static_cast<unsigned long long>(dropped), databasePath_.c_str());
            }
            return;
        }
    }
}

void SubmissionWriter::countStored() {
    std::uint64_t stored = 0;
    try {
        const auto database = celldb::CellDatabase::openForLookup(databasePath_);
        // No database counts as 0 stored. An error instead leaves stored_ empty, and submit then
        // applies no cap.
        stored = database ? celldb::countObservations(database->connection()) : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "warning: the observations in %s cannot be counted: %s\n",
                     databasePath_.c_str(), error.what());
        return;
    }
    const std::lock_guard lock(mutex_);
    stored_ = stored;
}

SubmissionWriter::Written SubmissionWriter::write(const std::vector<celldb::Observation>& batch,
                                                  const celldb::SubmissionTally& dropped) {
    try {
        // Does not wait for another writer. Declared before the database, so it is released after
        // the database is closed.
        const auto writer = celldb::WriterLock::tryTake(databasePath_);
        if (!writer) {
            return Written::Busy;  // an import or update is writing; try again
        }
        auto database = celldb::CellDatabase::openForImport(databasePath_);
        if (!batch.empty()) {
            const auto report =
                learning::storeAndLearn(database, learning::kSubmissionSource, batch);
            // Only observations really added count towards the cap, not repeats. Without a first
            // count there is nothing to add to.
            const std::lock_guard lock(mutex_);
            if (stored_) {
                *stored_ += report.added;
            }
        }
        // Taken once stored, so that what a crash left in the spool is counted by the run
        // that stores it. A tally that fails here brings the batch back: stored again, it
        // adds no observation, and it is counted then.
        celldb::SubmissionTally tally = dropped;
        // Added to a copy: after a failure run puts back the tally it passed, without this batch,
        // so the retry does not count it twice.
        tally.taken.add(countAt(batch.size(), unixSeconds(clock_)));
        celldb::Transaction transaction(database.connection());
        celldb::addSubmissionTally(database.connection(), tally);
        transaction.commit();
        return Written::Stored;
    } catch (const std::exception& error) {
        std::fprintf(stderr,
                     "warning: submitted observations could not be stored yet (kept in %s): "
                     "%s\n",
                     spool_.folder().c_str(), error.what());
        return Written::Failed;
    }
}

}  // namespace cellspot::service
