#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cellspot::files {

// Flushes the folder's entries to the disk, so that a file made, renamed or removed in it
// lasts across a power cut. A file system that cannot flush a folder (EINVAL) has nothing
// to do. The reason, naming the folder, when it could not be opened or flushed.
[[nodiscard]] std::optional<std::string> syncFolder(const std::filesystem::path& folder);

}  // namespace cellspot::files
