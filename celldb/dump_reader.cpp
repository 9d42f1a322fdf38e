/*
 * Streams a file through zlib into a sliding buffer and cuts it into lines. nextLine searches the
 * unread part, calls refill when it finds no line break, and lets takeLine move the positions on.
 * refill and readBytes hand a gzread result of zero or less to noteEnd, which settles whether it
 * was the end or a problem. A line is a view into buffer_ or longLine_, so it holds only until the
 * next call.
 */
#include "dump_reader.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace cellspot::celldb {
namespace {

constexpr unsigned kChunkSize = 1U << 20;

ReadProblem problemFor(int zlibCode) {
    switch (zlibCode) {
        case Z_OK:
            return ReadProblem::None;
        case Z_BUF_ERROR:
            return ReadProblem::Truncated;
        case Z_DATA_ERROR:
            return ReadProblem::Damaged;
        default:
            return ReadProblem::Failed;
    }
}

}  // namespace

DumpReader::DumpReader(const std::string& path) : file_(gzopen(path.c_str(), "rb")) {
    if (!file_) {
        throw std::runtime_error("cannot open " + path + ": " +
                                 std::system_category().message(errno));
    }
    gzbuffer(file_.get(), kChunkSize);
    std::error_code ignored;
    bytesTotal_ = std::filesystem::file_size(path, ignored);
}

std::uint64_t DumpReader::bytesRead() const {
    const auto offset = gzoffset(file_.get());
    return offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
}

bool DumpReader::refill() {
    // Drops the lines already handed out and keeps the unfinished one at the front. scanned_ is
    // never below begin_, so the subtraction cannot wrap.
    buffer_.erase(0, begin_);
    scanned_ -= begin_;
    begin_ = 0;
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kChunkSize);
    const int got = gzread(file_.get(), buffer_.data() + kept, kChunkSize);
    buffer_.resize(kept + static_cast<std::size_t>(std::max(got, 0)));
    if (got <= 0) {
        noteEnd(got);
        return false;
    }
    return true;
}

// gzread reports a stream cut short or a failed check sum only when it has nothing more to
// give.
void DumpReader::noteEnd(int got) {
    int code = 0;
    const char* message = gzerror(file_.get(), &code);
    // A negative result counts as a failure even when zlib recorded no code; zero with Z_OK is the
    // plain end of the file.
    problem_ = got < 0 && code == Z_OK ? ReadProblem::Failed : problemFor(code);
    if (problem_ != ReadProblem::None) {
        error_ = code == Z_ERRNO ? std::system_category().message(errno) : message;
    }
}

std::size_t DumpReader::readBytes(char* into, std::size_t size) {
    if (atEnd_ || size == 0) {
        return 0;
    }
    // One call gives at most kChunkSize bytes, so fewer than asked for does not mean the end:
    // callers go on until 0.
    const int got =
        gzread(file_.get(), into, static_cast<unsigned>(std::min<std::size_t>(size, kChunkSize)));
    if (got <= 0) {
        noteEnd(got);
        atEnd_ = true;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

std::optional<std::string_view> DumpReader::takeLine(std::size_t end, std::size_t next) {
    ++lineNumber_;
    const std::size_t start = begin_;
    begin_ = next;
    scanned_ = next;
    if (skipping_) {
        skipping_ = false;
        return std::string_view(longLine_);
    }
    return std::string_view(buffer_.data() + start, end - start);
}

std::optional<std::string_view> DumpReader::nextLine() {
    while (true) {
        const std::size_t newline = buffer_.find('\n', scanned_);
        if (newline != std::string::npos) {
            return takeLine(newline, newline + 1);
        }
        scanned_ = buffer_.size();
        if (!skipping_ && buffer_.size() - begin_ > kMaxLineLength) {
            // Keeps 65537 bytes, one over the limit, so that the length itself shows the line was
            // too long.
            longLine_.assign(buffer_, begin_, kMaxLineLength + 1);
            skipping_ = true;
        }
        if (skipping_) {
            // refill then erases the whole buffer, so a line of any length needs no more than one
            // chunk at a time.
            begin_ = scanned_;  // nothing more of this line is kept
        }
        if (atEnd_ || !refill()) {
            atEnd_ = true;
            // A stream that stopped early leaves a last line that may be cut: not handed on.
            if (problem_ == ReadProblem::None && (skipping_ || begin_ < buffer_.size())) {
                return takeLine(buffer_.size(), buffer_.size());
            }
            return std::nullopt;
        }
    }
}

}  // namespace cellspot::celldb
