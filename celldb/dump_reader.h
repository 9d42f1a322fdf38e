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

// Longer lines are no dump rows; the reader hands on only their start.
inline constexpr std::size_t kMaxLineLength = std::size_t{64} * 1024;

// Why reading stopped before the end of the file.
enum class ReadProblem {
    None,
    Truncated,  // the compressed stream ends early: the whole lines before the cut are sound
    Damaged,    // the compressed data or its check sum is wrong: no line of it can be trusted
    Failed,     // the system could not read the file
};

class DumpReader {
  public:
    // Throws std::runtime_error naming the file when it cannot be opened.
    explicit DumpReader(const std::string& path);

    // The next line without its LF (a CR before it is left for the row parser), or
    // nullopt at the end of the file or when reading stopped (see problem()). A line
    // longer than kMaxLineLength comes back as its first kMaxLineLength + 1 bytes; the
    // rest of it is skipped without being kept.
    [[nodiscard]] std::optional<std::string_view> nextLine();

    // The next bytes of the file as they are (decompressed), up to size of them, for a
    // file that is not read by lines (a JSON body that may be one line of any length); 0
    // at the end of the file or when reading stopped (see problem()). Not to be mixed with
    // nextLine().
    [[nodiscard]] std::size_t readBytes(char* into, std::size_t size);

    [[nodiscard]] std::uint64_t lineNumber() const { return lineNumber_; }
    // Bytes of the file consumed so far, and its size: compressed bytes for gzip.
    [[nodiscard]] std::uint64_t bytesRead() const;
    [[nodiscard]] std::uint64_t bytesTotal() const { return bytesTotal_; }
    [[nodiscard]] ReadProblem problem() const { return problem_; }
    // zlib's or the system's words for the problem; empty when there is none.
    [[nodiscard]] const std::string& error() const { return error_; }

  private:
    bool refill();
    // Notes why gzread gave `got` <= 0: the end, or a problem.
    void noteEnd(int got);
    std::optional<std::string_view> takeLine(std::size_t end, std::size_t next);

    struct GzCloser {
        void operator()(gzFile_s* file) const { gzclose(file); }
    };
    std::unique_ptr<gzFile_s, GzCloser> file_;
    std::string buffer_;
    std::size_t begin_ = 0;    // start of the unread part of buffer_
    std::size_t scanned_ = 0;  // buffer_ up to here holds no line break after begin_
    std::string longLine_;     // the start of an over-long line while its rest is skipped
    bool skipping_ = false;
    bool atEnd_ = false;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t bytesTotal_ = 0;
    ReadProblem problem_ = ReadProblem::None;
    std::string error_;
};

}  // namespace cellspot::celldb
