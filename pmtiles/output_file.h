#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A file an archive is written into: bytes in order or at given offsets, every byte or an
// exception that names the path and the system's reason (a full disk).
namespace cellspot::pmtiles {

class OutputFile {
  public:
    enum class Existing { Truncate, Keep };
    // Creates the file with `mode` (a file already there is truncated, or kept to be written
    // over, and keeps its own mode); throws std::runtime_error naming the path when it cannot.
    OutputFile(const std::string& path, unsigned mode, Existing existing = Existing::Truncate);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();

    // Gives the file this mode, whoever made it.
    void setMode(unsigned mode);
    // After what was written last.
    void write(std::string_view bytes);
    // At the offset, wherever the last write ended.
    void writeAt(std::uint64_t offset, std::string_view bytes);
    // Flushes what was written to the disk, the file staying open.
    void sync();
    // Flushes the file to the disk and closes it.
    void finish();

  private:
    [[noreturn]] void fail(const char* what) const;

    std::string path_;
    int fd_ = -1;
    std::uint64_t end_ = 0;  // where write() goes on
};

}  // namespace cellspot::pmtiles
