/*
 * Takes bytes by compare-and-swap, without a lock; a failed exchange reloads `free`, so the check
 * runs again before each subtraction.
 */
#include "body_budget.h"

namespace cellspot::web {

std::optional<BodyBudget::Reservation> BodyBudget::reserve(std::size_t bytes) {
    std::size_t free = free_.load();
    do {
        if (free < bytes) {
            return std::nullopt;
        }
    } while (!free_.compare_exchange_weak(free, free - bytes));
    return std::optional<Reservation>(std::in_place, *this, bytes);
}

}  // namespace cellspot::web
