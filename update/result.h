#pragma once

#include <string>
#include <utility>
#include <variant>

// A value, or the reason there is none: a failure cannot pass for a success, and reading
// the value of a failure throws instead of giving an empty one.
namespace cellspot::update {

// What went wrong with which input, and what to do, for a person.
struct Failure {
    std::string message;
};

// The value of a Result that only tells whether it worked.
struct Done {};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : held_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
    Result(Failure failure) : held_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return std::holds_alternative<T>(held_); }

    // The value; throws std::bad_variant_access for a failure.
    [[nodiscard]] const T& value() const& { return std::get<T>(held_); }
    [[nodiscard]] T& value() & { return std::get<T>(held_); }

    // Why it failed; throws std::bad_variant_access for a success.
    [[nodiscard]] const std::string& failure() const { return std::get<Failure>(held_).message; }

  private:
    std::variant<T, Failure> held_;
};

}  // namespace cellspot::update
