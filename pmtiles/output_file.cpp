/*
 * Writes a file through a POSIX descriptor, turning failed writes and flushes into exceptions.
 * write() is writeAt() at end_, and writeAt() moves end_, so after a positioned write, write()
 * goes on from there. finish() flushes and closes; without it the destructor closes the file and
 * reports nothing.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cellspot::pmtiles {

OutputFile::OutputFile(const std::string& path, unsigned mode, Existing existing)
    : path_(path),
      fd_(::open(path.c_str(),
                 O_WRONLY | O_CREAT | O_CLOEXEC | (existing == Existing::Truncate ? O_TRUNC : 0),
                 mode)) {
    if (fd_ < 0) {
        fail("cannot create");
    }
}

void OutputFile::setMode(unsigned mode) {
    if (::fchmod(fd_, mode) != 0) {
        fail("cannot set the mode of");
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void OutputFile::write(std::string_view bytes) {
    writeAt(end_, bytes);
}

void OutputFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail("cannot write");
        }
        // pwrite() may take fewer bytes than asked, so the rest goes out in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    end_ = offset;
}

void OutputFile::sync() {
    if (::fdatasync(fd_) != 0) {
        fail("cannot flush");
    }
}

void OutputFile::finish() {
    if (::fsync(fd_) != 0) {
        fail("cannot flush");
    }
    const int fd = fd_;
    // Cleared before close(), so that the destructor does not close the descriptor again when
    // fail() throws.
    fd_ = -1;
    if (::close(fd) != 0) {
        fail("cannot close");
    }
}

void OutputFile::fail(const char* what) const {
    throw std::runtime_error(std::string(what) + " the PMTiles archive " + path_ + ": " +
                             std::strerror(errno));
}

}  // namespace cellspot::pmtiles
