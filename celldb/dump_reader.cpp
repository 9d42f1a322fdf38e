#include "dump_reader.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace cellspot::celldb {
namespace {
constexpr unsigned kChunkSize = 1U << 20;
}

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
    buffer_.erase(0, begin_);
    begin_ = 0;
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kChunkSize);
    const int got = gzread(file_.get(), buffer_.data() + kept, kChunkSize);
    if (got < 0) {
        int code = 0;
        error_ = gzerror(file_.get(), &code);
        buffer_.resize(kept);
        return false;
    }
    buffer_.resize(kept + static_cast<std::size_t>(got));
    if (got == 0) {
        // gzread reports a file cut short inside the compressed stream only here.
        int code = 0;
        const char* message = gzerror(file_.get(), &code);
        if (code != Z_OK) {
            error_ = message;
        }
        return false;
    }
    return true;
}

std::optional<std::string_view> DumpReader::nextLine() {
    while (true) {
        const std::size_t newline = buffer_.find('\n', begin_);
        if (newline != std::string::npos) {
            const std::string_view line(buffer_.data() + begin_, newline - begin_);
            begin_ = newline + 1;
            ++lineNumber_;
            return line;
        }
        if (atEnd_ || !refill()) {
            atEnd_ = true;
            if (begin_ < buffer_.size() && error_.empty()) {
                const std::string_view line(buffer_.data() + begin_, buffer_.size() - begin_);
                begin_ = buffer_.size();
                ++lineNumber_;
                return line;  // last line without a line break
            }
            return std::nullopt;
        }
    }
}

}  // namespace cellspot::celldb
