/*
 * Ties region names to files in one folder and lists, clears and deletes those files.
 * regionNameError is the gate: the path builders join whatever they get, so a name must pass it
 * first. The process id that partPath puts in a file name is read back by writerOf, which lets
 * removeStaleParts ask whether the writer still runs.
 */
#include "maps_folder.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "core/printable.h"
#include "core/user_files.h"
#include "files/private_folder.h"

namespace cellspot::regionfetch {
namespace {

constexpr std::string_view kRegionSuffix = ".pmtiles";
constexpr std::string_view kPartMark = ".pmtiles.part-";
constexpr std::size_t kLongestName = 100;

// The id of the process writing a partial file, from its name; nullopt for other names.
std::optional<pid_t> writerOf(std::string_view fileName) {
    // The last mark counts, as a region name may hold the mark itself:
    // "a.pmtiles.part-1.pmtiles.part-22" gives 22. A mark at position 0 leaves no region name.
    const auto mark = fileName.rfind(kPartMark);
    if (mark == std::string_view::npos || mark == 0) {
        return std::nullopt;
    }
    const std::string_view digits = fileName.substr(mark + kPartMark.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // from_chars stops at the first non-digit, so "12x" is caught by the end check. It also
    // accepts a minus sign; 0 and negative ids are refused because kill() takes them for groups of
    // processes.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

}  // namespace

std::filesystem::path defaultMapsFolder() {
    return userDataFile("maps");
}

std::optional<std::string> regionNameError(std::string_view name) {
    if (name.empty()) {
        return std::string("a region name may not be empty");
    }
    const std::string shown = "\"" + escapeControls(name) + "\"";
    // Bytes count, not letters: 51 letters of two bytes each make 102 and are refused. A 100-byte
    // name with the part mark and a ten-digit id comes to 124 bytes.
    if (name.size() > kLongestName) {
        return "the region name " + shown + " is longer than " + std::to_string(kLongestName) +
               " bytes";
    }
    if (name.find('/') != std::string_view::npos) {
        return "the region name " + shown + " holds \"/\": give a name, not a path";
    }
    if (name.front() == '.') {
        return "the region name " + shown + " starts with \".\"";
    }
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, bytes of 0x80 and up are negative and would pass for control
        // characters without the cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (control || validUtf8(name) != name) {
        return "the region name " + shown + " holds control characters or invalid UTF-8";
    }
    return std::nullopt;
}

std::optional<std::string> makeMapsFolder(const std::filesystem::path& folder) {
    if (auto problem = files::makePrivateFolders(folder)) {
        return "no maps folder: " + *problem;
    }
    return std::nullopt;
}

// The name must have passed regionNameError: joining a name that starts with "/" would drop the
// folder altogether.
std::filesystem::path regionPath(const std::filesystem::path& folder, std::string_view name) {
    return folder / (std::string(name) + std::string(kRegionSuffix));
}

// Name "a" and pid 42 give "a.pmtiles.part-42", so two processes fetching the same region write to
// separate files.
std::filesystem::path partPath(const std::filesystem::path& folder, std::string_view name,
                               pid_t pid) {
    return folder / (std::string(name) + std::string(kPartMark) + std::to_string(pid));
}

bool processAlive(pid_t pid) {
    // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but may
    // not be signalled, so it counts as running.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::vector<std::string> removeStaleParts(const std::filesystem::path& folder,
                                          const ProcessAlive& alive) {
    std::vector<std::string> removed;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string fileName = item.path().filename().string();
        const auto writer = writerOf(fileName);
        // A name counts as removed only if remove() really deleted it. Progress records ending in
        // ".pmtiles.part.json" lack the "part-" mark and stay for a later resume.
        if (writer && !alive(*writer) && item.is_regular_file(error) &&
            std::filesystem::remove(item.path(), error)) {
            removed.push_back(fileName);
        }
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}

std::vector<HeldFile> heldFiles(const std::filesystem::path& folder) {
    std::vector<HeldFile> held;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string fileName = item.path().filename().string();
        // Partial files drop out here, as their names end in a process id.
        if (!fileName.ends_with(kRegionSuffix) || !item.is_regular_file(error)) {
            continue;
        }
        const std::string name = fileName.substr(0, fileName.size() - kRegionSuffix.size());
        // Lists only names that removeRegion would accept; a file called just ".pmtiles" has an
        // empty name and is passed over.
        if (regionNameError(name)) {
            continue;
        }
        held.push_back({name, item.path(), item.file_size(error)});
    }
    // Directory order is unspecified, so sorting by bytes keeps the list stable.
    std::sort(held.begin(), held.end(),
              [](const HeldFile& a, const HeldFile& b) { return a.name < b.name; });
    return held;
}

std::optional<std::string> removeRegion(const std::filesystem::path& folder,
                                        std::string_view name) {
    // Checked before the path is built, so a name such as "../x" cannot reach a file outside the
    // folder.
    if (auto error = regionNameError(name)) {
        return error;
    }
    const std::filesystem::path path = regionPath(folder, name);
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link is reported as no region, even if
    // it leads to a regular file.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
        return "no region \"" + escapeControls(name) + "\" is kept in " + folder.string();
    }
    if (!std::filesystem::remove(path, error)) {
        return "cannot remove " + path.string() + ": " + error.message();
    }
    return std::nullopt;
}

}  // namespace cellspot::regionfetch
