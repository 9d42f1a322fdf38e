#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cellspot::files {

// Makes the folder and every missing folder above it readable by this user alone (0700,
// whatever the process's umask); folders already there are left as they are. The reason,
// naming the folder, when one could not be made or the path is there but no folder. An empty
// path is the working folder: nothing to make.
[[nodiscard]] std::optional<std::string> makePrivateFolders(const std::filesystem::path& folder);

}  // namespace cellspot::files
