#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "celldb/observation.h"

// Writes observations that clients submit into the cell database on a thread of its own,
// in batches, and learns their cells again: what is submitted is learnt within a second.
// It waits while an import or update holds the database.
namespace cellspot::service {

inline constexpr std::size_t kMostQueuedObservations = 200'000;

class SubmissionWriter {
  public:
    explicit SubmissionWriter(std::string databasePath);
    SubmissionWriter(const SubmissionWriter&) = delete;
    SubmissionWriter& operator=(const SubmissionWriter&) = delete;
    SubmissionWriter(SubmissionWriter&&) = delete;
    SubmissionWriter& operator=(SubmissionWriter&&) = delete;
    // Writes what is queued, then stops.
    ~SubmissionWriter();

    // Queues the observations; false, queuing none, when kMostQueuedObservations are
    // already waiting.
    [[nodiscard]] bool submit(std::vector<celldb::Observation> observations);

  private:
    void run();
    bool write(std::vector<celldb::Observation>& batch);

    std::string databasePath_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<celldb::Observation> queue_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace cellspot::service
