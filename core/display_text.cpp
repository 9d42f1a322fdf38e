#include "display_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "utf8.h"

namespace cellspot {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// East Asian Wide and Fullwidth blocks of Unicode's East Asian Width property (UAX #11),
// summarised by block as terminals count them.
constexpr std::array kWide = {
    Range{0x1100, 0x115F},   Range{0x2E80, 0x303E},   Range{0x3041, 0x33FF},
    Range{0x3400, 0x4DBF},   Range{0x4E00, 0x9FFF},   Range{0xA000, 0xA4CF},
    Range{0xA960, 0xA97F},   Range{0xAC00, 0xD7A3},   Range{0xF900, 0xFAFF},
    Range{0xFE10, 0xFE19},   Range{0xFE30, 0xFE6F},   Range{0xFF00, 0xFF60},
    Range{0xFFE0, 0xFFE6},   Range{0x1F300, 0x1F64F}, Range{0x1F900, 0x1F9FF},
    Range{0x20000, 0x2FFFD}, Range{0x30000, 0x3FFFD},
};

// Combining marks and zero-width characters: they take no column of their own.
constexpr std::array kZeroWidth = {
    Range{0x0300, 0x036F}, Range{0x0483, 0x0489}, Range{0x1AB0, 0x1AFF}, Range{0x1DC0, 0x1DFF},
    Range{0x200B, 0x200F}, Range{0x202A, 0x202E}, Range{0x2060, 0x2064}, Range{0x20D0, 0x20FF},
    Range{0xFE00, 0xFE0F}, Range{0xFE20, 0xFE2F}, Range{0xFEFF, 0xFEFF},
};

template <std::size_t N>
bool within(const std::array<Range, N>& ranges, char32_t code) {
    return std::ranges::any_of(
        ranges, [code](const Range& range) { return code >= range.first && code <= range.last; });
}

// The code point of the UTF-8 sequence at the start of bytes and its length; a byte that
// starts no valid sequence is read alone, as U+FFFD.
std::pair<char32_t, std::size_t> firstCodePoint(std::string_view bytes) {
    constexpr char32_t kReplacement = 0xFFFD;
    const auto lead = static_cast<unsigned char>(bytes.front());
    const std::size_t length = utf8SequenceLength(lead);
    if (length == 0 || length > bytes.size()) {
        return {kReplacement, 1};
    }
    if (length == 1) {
        return {lead, 1};
    }
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) {
            return {kReplacement, 1};
        }
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

std::size_t columnsOf(char32_t code) {
    if (within(kZeroWidth, code)) {
        return 0;
    }
    return within(kWide, code) ? 2 : 1;
}

std::size_t leadingSpaces(std::string_view line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? line.size() : first;
}

// The end of the word at start, and of the options that follow it ("update --mcc"): a
// command's option is not put on a line of its own, nor is the program's name parted from
// its command, so advice can be copied from one line.
std::size_t endOfUnit(std::string_view line, std::size_t start) {
    std::size_t end = std::min(line.find(' ', start), line.size());
    if (line.substr(start, end - start).ends_with("cellspot-cli")) {
        const std::size_t command = line.find_first_not_of(' ', end);
        if (command != std::string_view::npos) {
            end = std::min(line.find(' ', command), line.size());
        }
    }
    for (;;) {
        const std::size_t next = line.find_first_not_of(' ', end);
        if (next == std::string_view::npos || line[next] != '-' || next + 1 == line.size() ||
            line[next + 1] == ' ') {
            return end;
        }
        end = std::min(line.find(' ', next), line.size());
    }
}

}  // namespace

std::size_t displayWidth(std::string_view utf8) {
    std::size_t columns = 0;
    while (!utf8.empty()) {
        const auto [code, length] = firstCodePoint(utf8);
        columns += columnsOf(code);
        utf8.remove_prefix(length);
    }
    return columns;
}

std::string wrapLine(std::string_view line, std::size_t columns, std::size_t continuationIndent) {
    if (displayWidth(line) <= columns) {
        return std::string(line);
    }
    // The line's own indent and first word open the first line whatever their width.
    std::size_t at = leadingSpaces(line);
    std::size_t wordEnd = std::min(line.find(' ', at), line.size());
    std::string wrapped(line.substr(0, wordEnd));
    std::size_t width = displayWidth(wrapped);
    const std::string indent(continuationIndent, ' ');
    at = wordEnd;
    while (at < line.size()) {
        const std::size_t wordStart = std::min(line.find_first_not_of(' ', at), line.size());
        wordEnd = endOfUnit(line, wordStart);
        const std::string_view gap = line.substr(at, wordStart - at);
        const std::string_view word = line.substr(wordStart, wordEnd - wordStart);
        const std::size_t wordWidth = displayWidth(word);
        if (width + gap.size() + wordWidth <= columns || word.empty()) {
            wrapped.append(gap).append(word);
            width += gap.size() + wordWidth;
        } else {
            wrapped.append("\n").append(indent).append(word);
            width = continuationIndent + wordWidth;
        }
        at = wordEnd;
    }
    return wrapped;
}

std::string wrapLines(std::string_view text, std::size_t columns) {
    constexpr std::size_t kContinuationStep = 2;
    std::string wrapped;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        wrapped += wrapLine(line, columns, leadingSpaces(line) + kContinuationStep);
        if (end == std::string_view::npos) {
            break;
        }
        wrapped += '\n';
        text.remove_prefix(end + 1);
    }
    return wrapped;
}

}  // namespace cellspot
