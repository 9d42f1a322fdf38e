#include "worker_lane.h"

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <latch>

namespace cellspot::web {

WorkerLane::WorkerLane(unsigned threads, std::size_t capacity)
    : pool_(threads), capacity_(capacity) {
    // One task a thread: each waits until all have started, so every thread takes one.
    std::latch started(static_cast<std::ptrdiff_t>(threads));
    for (unsigned i = 0; i < threads; ++i) {
        boost::asio::post(pool_, [&started] {
            // On Linux the nice value is a thread's own; failing leaves it as it was.
            const int niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness + kLaneNiceness);
            started.arrive_and_wait();
        });
    }
    started.wait();
}

WorkerLane::~WorkerLane() {
    stop();
}

bool WorkerLane::enter() {
    std::size_t taken = taken_.load();
    do {
        if (taken >= capacity_) {
            return false;
        }
    } while (!taken_.compare_exchange_weak(taken, taken + 1));
    return true;
}

void WorkerLane::leave() {
    --taken_;
}

void WorkerLane::stop() {
    pool_.stop();
    pool_.join();
}

}  // namespace cellspot::web
