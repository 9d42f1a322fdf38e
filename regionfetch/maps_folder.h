#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The folder of street map regions kept for offline use: NAME.pmtiles, each written as
// NAME.pmtiles.part-PID by the process PID and renamed into place whole.
namespace cellspot::regionfetch {

// $XDG_DATA_HOME/cellspot/maps (see userDataFile).
[[nodiscard]] std::filesystem::path defaultMapsFolder();

// Why the text cannot name a region, or nullopt when it can: a region name is a file name,
// never a path, so it may not be empty, hold "/", a NUL or another control character, start
// with ".", hold invalid UTF-8, or pass 100 bytes.
[[nodiscard]] std::optional<std::string> regionNameError(std::string_view name);

// Creates the folder (and its missing parents) readable by this user alone (0700, whatever
// the umask).
// Returns why it could not, or nullopt.
[[nodiscard]] std::optional<std::string> makeMapsFolder(const std::filesystem::path& folder);

[[nodiscard]] std::filesystem::path regionPath(const std::filesystem::path& folder,
                                               std::string_view name);
[[nodiscard]] std::filesystem::path partPath(const std::filesystem::path& folder,
                                             std::string_view name, pid_t pid);

// Whether a process with this id runs (a seam for tests).
using ProcessAlive = std::function<bool(pid_t)>;
[[nodiscard]] bool processAlive(pid_t pid);

// Removes the partial files whose writer is no longer running; returns their names.
std::vector<std::string> removeStaleParts(const std::filesystem::path& folder,
                                          const ProcessAlive& alive);

struct HeldFile {
    std::string name;  // the region's name: the file name without ".pmtiles"
    std::filesystem::path path;
    std::uint64_t bytes = 0;
};

// The regions in the folder, by name; none when the folder does not exist.
[[nodiscard]] std::vector<HeldFile> heldFiles(const std::filesystem::path& folder);

// Deletes the region NAME. Returns why it could not (a bad name, no such region, the
// system's reason), or nullopt.
[[nodiscard]] std::optional<std::string> removeRegion(const std::filesystem::path& folder,
                                                      std::string_view name);

}  // namespace cellspot::regionfetch
