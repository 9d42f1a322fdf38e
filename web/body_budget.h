#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

// Memory for request bodies, shared by every connection: thousands of clients that each
// trickle a body cost at most the budget, not thousands of bodies.
namespace cellspot::web {

class BodyBudget {
  public:
    explicit BodyBudget(std::size_t bytes) : free_(bytes) {}

    // Bytes taken from the budget while it lives.
    class Reservation {
      public:
        Reservation(BodyBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        Reservation(Reservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
            other.budget_ = nullptr;
        }
        Reservation& operator=(Reservation&& other) noexcept {
            std::swap(budget_, other.budget_);
            std::swap(bytes_, other.bytes_);
            return *this;
        }
        ~Reservation() {
            if (budget_ != nullptr) {
                budget_->free_ += bytes_;
            }
        }

      private:
        BodyBudget* budget_;
        std::size_t bytes_;
    };

    // A reservation of `bytes`; nullopt, taking nothing, when less is free.
    [[nodiscard]] std::optional<Reservation> reserve(std::size_t bytes);

  private:
    std::atomic<std::size_t> free_;
};

}  // namespace cellspot::web
