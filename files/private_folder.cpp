#include "private_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace cellspot::files {
namespace {

// The folders on the way to folder that are not there yet, outermost first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error);
         at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    std::reverse(missing.begin(), missing.end());
    return missing;
}

std::string reason(const std::string& what, const std::filesystem::path& folder) {
    return "cannot " + what + " the folder " + folder.string() + ": " + std::strerror(errno);
}

}  // namespace

std::optional<std::string> makePrivateFolders(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return std::nullopt;  // the working folder, there already
    }
    for (const std::filesystem::path& path : missingFolders(folder)) {
        if (::mkdir(path.c_str(), S_IRWXU) == 0) {
            // mkdir's mode passes through the umask, which could take the owner's rights too.
            if (::chmod(path.c_str(), S_IRWXU) != 0) {
                return reason("make private", path);
            }
        } else if (errno != EEXIST) {  // EEXIST: another process made it meanwhile
            return reason("make", path);
        }
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return folder.string() + " is there but is not a folder";
    }
    return std::nullopt;
}

}  // namespace cellspot::files
