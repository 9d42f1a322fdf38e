#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "celldb/observation.h"
#include "celldb/submission_tally.h"
#include "core/clock.h"
#include "service/submission_count.h"
#include "service/submission_spool.h"

// Writes observations that clients submit into the cell database on a thread of its own,
// in batches, and learns their cells again: what is submitted is learnt within a second.
// A submission is on disk (in the spool beside the database) before it is accepted, and
// leaves the spool only once the database holds it: one that an import, a stop or a crash
// kept from the database is stored when the writer runs again. It also keeps the tally of
// what was taken and dropped in the database, with the batches, so that whoever runs the
// service sees in status what its clients were told.
namespace cellspot::service {

inline constexpr std::size_t kMostQueuedObservations = 200'000;
// Observations the database keeps from submissions: a logger recording every second for
// eight hours a day fills it in about a year.
inline constexpr std::uint64_t kDefaultMostObservations = 10'000'000;

enum class SubmitOutcome {
    Accepted,  // on disk; stored into the database soon
    Full,      // kMostQueuedObservations are waiting already; nothing taken
    AtCap,     // the database holds the most observations it may; nothing taken
    NotSaved,  // the spool could not be written; nothing taken
};

class SubmissionWriter {
  public:
    // Takes up what an earlier run left in the database's spool. The clock dates the tally.
    explicit SubmissionWriter(std::string databasePath,
                              std::uint64_t mostObservations = kDefaultMostObservations,
                              const Clock& clock = systemClock());
    SubmissionWriter(const SubmissionWriter&) = delete;
    SubmissionWriter& operator=(const SubmissionWriter&) = delete;
    SubmissionWriter(SubmissionWriter&&) = delete;
    SubmissionWriter& operator=(SubmissionWriter&&) = delete;
    // Stores what is queued when the database is free; what it cannot store stays in the
    // spool for the next run.
    ~SubmissionWriter();

    [[nodiscard]] SubmitOutcome submit(const std::vector<celldb::Observation>& observations);

    // Counts what a submission dropped, by kind; stored with the next batch, at the latest
    // when the writer stops, once the database file exists. Counts of the last moments
    // before a crash are lost.
    void countDropped(const SubmissionCount& count);

  private:
    enum class Written { Stored, Busy, Failed };

    void run();
    Written write(const std::vector<celldb::Observation>& batch,
                  const celldb::SubmissionTally& dropped);
    void countStored();

    std::string databasePath_;
    const std::uint64_t mostObservations_;
    const Clock& clock_;
    std::optional<std::uint64_t> stored_;  // in the database, once counted
    SubmissionSpool spool_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<celldb::Observation> queue_;
    std::vector<std::filesystem::path> queuedFiles_;  // the spool files that hold queue_
    celldb::SubmissionTally tally_;                   // counted, not yet stored
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace cellspot::service
