#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Reads a cell dump line by line, plain or gzip-compressed (told apart by its content),
// in fixed-size chunks so a multi-gigabyte file never sits in memory.
namespace cellspot::celldb {

class DumpReader {
  public:
    // Throws std::runtime_error naming the file when it cannot be opened.
    explicit DumpReader(const std::string& path);

    // The next line without its LF (a CR before it is left for the row parser), or
    // nullopt at the end of the file or on a read error (see error()).
    [[nodiscard]] std::optional<std::string_view> nextLine();

    [[nodiscard]] std::uint64_t lineNumber() const { return lineNumber_; }
    // Bytes of the file consumed so far, and its size: compressed bytes for gzip.
    [[nodiscard]] std::uint64_t bytesRead() const;
    [[nodiscard]] std::uint64_t bytesTotal() const { return bytesTotal_; }
    // Set when reading stopped early, for instance on a truncated gzip file.
    [[nodiscard]] const std::string& error() const { return error_; }

  private:
    bool refill();

    struct GzCloser {
        void operator()(gzFile_s* file) const { gzclose(file); }
    };
    std::unique_ptr<gzFile_s, GzCloser> file_;
    std::string buffer_;
    std::size_t begin_ = 0;  // start of the unread part of buffer_
    bool atEnd_ = false;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t bytesTotal_ = 0;
    std::string error_;
};

}  // namespace cellspot::celldb
