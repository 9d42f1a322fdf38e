#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace cellspot::regionfetch {

// A file being written that is removed when it goes out of scope, unless kept: whatever
// ends the work early (a failure, an exception) leaves nothing at the path.
class PartialFile {
  public:
    explicit PartialFile(std::filesystem::path path) : path_(std::move(path)) {}
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    PartialFile(PartialFile&&) = delete;
    PartialFile& operator=(PartialFile&&) = delete;
    ~PartialFile() {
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

}  // namespace cellspot::regionfetch
