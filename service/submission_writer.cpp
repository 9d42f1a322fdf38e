#include "submission_writer.h"

#include <chrono>
#include <cstdio>

#include "celldb/cell_database.h"
#include "celldb/writer_lock.h"
#include "learning/log_importer.h"

namespace cellspot::service {
namespace {

constexpr auto kBatchInterval = std::chrono::milliseconds(200);
constexpr const char* kSourceName = "geosubmit";

}  // namespace

SubmissionWriter::SubmissionWriter(std::string databasePath)
    : databasePath_(std::move(databasePath)), thread_([this] { run(); }) {}

SubmissionWriter::~SubmissionWriter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool SubmissionWriter::submit(std::vector<celldb::Observation> observations) {
    const std::lock_guard lock(mutex_);
    if (queue_.size() + observations.size() > kMostQueuedObservations) {
        return false;
    }
    queue_.insert(queue_.end(), std::make_move_iterator(observations.begin()),
                  std::make_move_iterator(observations.end()));
    return true;
}

void SubmissionWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kBatchInterval, [this] { return stopping_; });
        std::vector<celldb::Observation> batch;
        batch.swap(queue_);
        const bool stopping = stopping_;
        lock.unlock();
        const bool written = batch.empty() || write(batch);
        lock.lock();
        if (!written && !stopping) {
            // Kept for the next round, before what came meanwhile.
            batch.insert(batch.end(), std::make_move_iterator(queue_.begin()),
                         std::make_move_iterator(queue_.end()));
            queue_.swap(batch);
        }
        if (stopping) {
            return;
        }
    }
}

bool SubmissionWriter::write(std::vector<celldb::Observation>& batch) {
    try {
        const auto writer = celldb::WriterLock::tryTake(databasePath_);
        if (!writer) {
            return false;  // an import or update is writing; try again
        }
        auto database = celldb::CellDatabase::openForImport(databasePath_);
        (void)learning::storeAndLearn(database, kSourceName, std::move(batch));
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "warning: submitted observations were not stored: %s\n", error.what());
        return true;  // dropped: the same failure would come again
    }
}

}  // namespace cellspot::service
