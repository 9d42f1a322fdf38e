#pragma once

#include <atomic>
#include <cstddef>

#include <boost/asio/thread_pool.hpp>

// A bounded set of threads for work that may take long (database reads, tile packages):
// the network threads hand such requests over and go on serving others. The lane holds at
// most `capacity` requests, running and waiting; beyond that a request is turned away at
// once rather than queued without end.
//
// A lane's threads run below the event loops' priority (a nice value kLaneNiceness
// higher) where the loops cannot ask for short slices (see thread_slice.h): on a machine
// with few cores, heavy work on the lanes (a geolocation of a hundred towers) then takes
// the cores only when the loops leave them, and the answers kept in memory keep their
// latency beside it. Where the loops hold short slices, they take a core from a lane at
// once anyway, and the lanes keep the loops' priority, so heavy work gets its fair share
// of a machine where other programs run too.
namespace cellspot::web {

class WorkerLane {
  public:
    static constexpr int kLaneNiceness = 10;

    WorkerLane(unsigned threads, std::size_t capacity);
    WorkerLane(const WorkerLane&) = delete;
    WorkerLane& operator=(const WorkerLane&) = delete;
    WorkerLane(WorkerLane&&) = delete;
    WorkerLane& operator=(WorkerLane&&) = delete;
    ~WorkerLane();

    // Takes a place in the lane; false when it is full. Each place taken is left once.
    [[nodiscard]] bool enter();
    void leave();

    // Called by each piece of work the lane runs, before it starts: the first call on a
    // lane's thread lowers its priority, unless the loops hold short slices.
    static void lowerThisThread();

    [[nodiscard]] boost::asio::thread_pool::executor_type executor() {
        return pool_.get_executor();
    }
    // Ends the threads once the work already handed over is done.
    void stop();

  private:
    boost::asio::thread_pool pool_;
    std::size_t capacity_;
    std::atomic<std::size_t> taken_{0};
};

}  // namespace cellspot::web
