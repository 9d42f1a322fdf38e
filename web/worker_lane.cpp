#include "worker_lane.h"

namespace cellspot::web {

WorkerLane::WorkerLane(unsigned threads, std::size_t capacity)
    : pool_(threads), capacity_(capacity) {}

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
