#pragma once

#include <chrono>
#include <cstdint>

namespace cellspot {

// Where the current time comes from, so tests can seal and open at a fixed moment.
class Clock {
  public:
    Clock() = default;
    Clock(const Clock&) = default;
    Clock& operator=(const Clock&) = default;
    Clock(Clock&&) = default;
    Clock& operator=(Clock&&) = default;
    virtual ~Clock() = default;

    [[nodiscard]] virtual std::chrono::system_clock::time_point now() const = 0;
};

// The system's real-time clock.
class SystemClock final : public Clock {
  public:
    [[nodiscard]] std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
};

// A clock that always shows the same moment.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(std::chrono::system_clock::time_point moment) : moment_(moment) {}

    [[nodiscard]] std::chrono::system_clock::time_point now() const override { return moment_; }

  private:
    std::chrono::system_clock::time_point moment_;
};

[[nodiscard]] const Clock& systemClock();

// The clock's time in whole seconds since the Unix epoch.
[[nodiscard]] inline std::int64_t unixSeconds(const Clock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
}

}  // namespace cellspot
