/*
 * Takes an exclusive flock on a lock file or on a folder and holds it for as long as the
 * WriterLock object lives. Both entry points open a descriptor and hand it to taken(), which
 * either wraps it in the object or closes it. Closing the descriptor is what gives the lock up.
 */
#include "writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "celldb/cell_database.h"
#include "files/private_folder.h"

namespace cellspot::celldb {

std::optional<WriterLock> WriterLock::tryTake(const std::string& databasePath) {
    const std::filesystem::path folder = std::filesystem::path(databasePath).parent_path();
    // A bare file name has no parent path, so there is no folder to make.
    if (!folder.empty()) {
        if (auto problem = files::makePrivateFolders(folder)) {
            throw std::runtime_error(*problem);
        }
    }
    const std::string lockPath = databasePath + ".lock";
    // O_CLOEXEC keeps programs started by this one from inheriting the descriptor, which would
    // hold the lock after this object is gone. The file stays behind afterwards, so its existence
    // alone does not mean that it is locked.
    const int descriptor = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::runtime_error("cannot make the lock file " + lockPath + ": " +
                                 std::strerror(errno));
    }
    return taken(descriptor);
}

std::optional<WriterLock> WriterLock::tryTakeFolder(const std::string& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        throw std::runtime_error("cannot open the folder " + folder + ": " + std::strerror(errno));
    }
    return taken(descriptor);
}

std::optional<WriterLock> WriterLock::taken(int descriptor) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close() may change errno.
        const int error = errno;
        close(descriptor);
        if (error == EWOULDBLOCK) {
            return std::nullopt;  // another writer holds it
        }
        throw std::runtime_error(std::string("cannot take the writer lock: ") +
                                 std::strerror(error));
    }
    return WriterLock(descriptor);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed only once.
WriterLock::WriterLock(WriterLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
    // After the swap, other holds this object's former lock and releases it when it is destroyed,
    // not at the assignment.
    std::swap(descriptor_, other.descriptor_);
    return *this;
}

WriterLock::~WriterLock() {
    if (descriptor_ >= 0) {
        close(descriptor_);  // releases the lock
    }
}

std::string lockedMessage(const std::string& databasePath) {
    return "another update or import is writing " + databasePath +
           "; wait for it to finish and try again";
}

}  // namespace cellspot::celldb
