#pragma once

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace cellspot::cli {

// A stream buffer that hands each complete line written through it to target wrapped
// under kMostLineColumns (wrapLines). A flush hands on the unfinished line as it is, so a
// progress line redrawn with "\r" or a question waiting for its answer shows at once; the
// rest of the text is written when the buffer goes. Writers on several threads are taken
// one call at a time.
class LineWrapBuffer : public std::streambuf {
  public:
    explicit LineWrapBuffer(std::streambuf* target) : target_(target) {}
    LineWrapBuffer(const LineWrapBuffer&) = delete;
    LineWrapBuffer& operator=(const LineWrapBuffer&) = delete;
    ~LineWrapBuffer() override;

  protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

  private:
    void writeCompleteLines();
    void write(const std::string& text);

    std::streambuf* target_;
    std::string pending_;
    std::mutex mutex_;
};

// While it lives, what stream prints is wrapped; the stream's own buffer and flags are put
// back when it goes. Output meant for programs (JSON, CSV, tokens, a user's own text) is
// printed without one.
class ScopedLineWrap {
  public:
    explicit ScopedLineWrap(std::ostream& stream);
    ScopedLineWrap(const ScopedLineWrap&) = delete;
    ScopedLineWrap& operator=(const ScopedLineWrap&) = delete;
    ~ScopedLineWrap();

  private:
    std::ostream& stream_;
    std::streambuf* original_;
    std::ios_base::fmtflags flags_;
    LineWrapBuffer buffer_;
};

}  // namespace cellspot::cli
