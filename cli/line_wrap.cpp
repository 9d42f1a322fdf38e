/*
 * Collects text until a newline arrives, then passes the complete lines through wrapLines to the
 * target buffer. The stream's entry points and the destructor take the mutex, and the private
 * helpers rely on it being held already. An unfinished line leaves early by a flush, unwrapped, or
 * at destruction, wrapped.
 */
#include "line_wrap.h"

#include "core/display_text.h"

namespace cellspot::cli {

LineWrapBuffer::~LineWrapBuffer() {
    const std::scoped_lock lock(mutex_);
    write(wrapLines(pending_));
    pending_.clear();
    target_->pubsync();
}

// Single characters come here because no put area is set up. The lock is left to xsputn, as taking
// the non-recursive mutex here too would deadlock.
LineWrapBuffer::int_type LineWrapBuffer::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::not_eof(character);
    }
    const char text = traits_type::to_char_type(character);
    xsputn(&text, 1);
    return character;
}

std::streamsize LineWrapBuffer::xsputn(const char* text, std::streamsize count) {
    const std::scoped_lock lock(mutex_);
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.find('\n') != std::string::npos) {
        writeCompleteLines();
    }
    return count;
}

int LineWrapBuffer::sync() {
    const std::scoped_lock lock(mutex_);
    writeCompleteLines();
    write(pending_);
    pending_.clear();
    return target_->pubsync();
}

void LineWrapBuffer::writeCompleteLines() {
    const std::size_t end = pending_.rfind('\n');
    if (end == std::string::npos) {
        return;
    }
    // Cuts after the last newline: "a\nb\nc" writes "a\nb\n" and keeps "c" pending.
    write(wrapLines(std::string_view(pending_).substr(0, end + 1)));
    pending_.erase(0, end + 1);
}

void LineWrapBuffer::write(const std::string& text) {
    target_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

ScopedLineWrap::ScopedLineWrap(std::ostream& stream)
    : stream_(stream), original_(stream.rdbuf()), flags_(stream.flags()), buffer_(original_) {
    // Each output would otherwise flush the unfinished line unwrapped (std::cerr's way).
    stream_.unsetf(std::ios_base::unitbuf);
    stream_.rdbuf(&buffer_);
}

// The buffer, going after this, writes the unfinished line wrapped.
ScopedLineWrap::~ScopedLineWrap() {
    stream_.rdbuf(original_);
    stream_.flags(flags_);
}

}  // namespace cellspot::cli
