/*
 * Opens a folder just long enough to fsync it; nullopt means success, a text the reason for
 * failure.
 */
#include "folder_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cellspot::files {

std::optional<std::string> syncFolder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return "cannot open the folder " + folder.string() + ": " + std::strerror(errno);
    }
    const bool synced = ::fsync(descriptor) == 0 || errno == EINVAL;
    // Saved before close, which can overwrite errno and so change the reason reported.
    const int error = errno;
    ::close(descriptor);
    if (!synced) {
        return "cannot flush the folder " + folder.string() + " to disk: " + std::strerror(error);
    }
    return std::nullopt;
}

}  // namespace cellspot::files
