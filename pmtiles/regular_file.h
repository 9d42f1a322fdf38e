#pragma once

#include <cstdint>
#include <string>

// A file opened for reading only if it is a regular file. Opening never blocks: a FIFO put
// where a file was expected would otherwise wait for a writer forever.
namespace cellspot::pmtiles {

class RegularFile {
  public:
    // Throws std::runtime_error naming the path when it cannot be opened or is a FIFO, a
    // folder, a device or a socket.
    explicit RegularFile(const std::string& path);
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    ~RegularFile();

    [[nodiscard]] int descriptor() const { return fd_; }
    [[nodiscard]] std::uint64_t size() const { return size_; }

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace cellspot::pmtiles
