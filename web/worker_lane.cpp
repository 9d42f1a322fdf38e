#include "worker_lane.h"

#include <sys/resource.h>
#include <unistd.h>

#include "web/thread_slice.h"

namespace cellspot::web {

WorkerLane::WorkerLane(unsigned threads, std::size_t capacity)
    : pool_(threads), capacity_(capacity) {}

void WorkerLane::lowerThisThread() {
    thread_local bool lowered = false;
    if (lowered) {
        return;
    }
    lowered = true;
    if (shortSlicesHeld()) {
        return;  // the loops take a core from a lane at once without it
    }
    // On Linux the nice value is a thread's own; failing leaves it as it was.
    const auto self = static_cast<id_t>(gettid());
    setpriority(PRIO_PROCESS, self, getpriority(PRIO_PROCESS, self) + kLaneNiceness);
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
