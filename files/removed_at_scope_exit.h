#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace cellspot::files {

// A file that is removed when this goes out of scope, unless kept: whatever ends the work
// early (a failure, an exception) leaves nothing at the path.
class RemovedAtScopeExit {
  public:
    explicit RemovedAtScopeExit(std::filesystem::path path) : path_(std::move(path)) {}
    RemovedAtScopeExit(const RemovedAtScopeExit&) = delete;
    RemovedAtScopeExit& operator=(const RemovedAtScopeExit&) = delete;
    RemovedAtScopeExit(RemovedAtScopeExit&&) = delete;
    RemovedAtScopeExit& operator=(RemovedAtScopeExit&&) = delete;
    ~RemovedAtScopeExit() {
        if (!kept_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The file is whole, or was moved away: it stays.
    void keep() { kept_ = true; }

  private:
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace cellspot::files
