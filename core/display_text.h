#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text laid out for a terminal: how many columns it takes and how it wraps.
namespace cellspot {

// The terminal columns a line of UTF-8 takes: 2 for an East Asian wide or fullwidth
// character (中, ，), 0 for a combining mark or a zero-width character, 1 for any other.
// A byte that starts no valid sequence counts 1, as the U+FFFD a terminal shows for it.
[[nodiscard]] std::size_t displayWidth(std::string_view utf8);

// The widest line a command prints takes this many columns: lines stay under 100.
inline constexpr std::size_t kMostLineColumns = 99;

// line (without its newline) broken at spaces into lines of at most `columns` display
// columns, joined by "\n"; every line after the first starts with continuationIndent
// spaces. A word that starts with "-" (an option) stays on the line of the word before it. A word
// wider than the room is left whole on a line of its own (an address or a path is never cut), so
// only such a line may come out wider. A line that fits, or one with no space to break at, comes
// back as it is.
[[nodiscard]] std::string wrapLine(std::string_view line, std::size_t columns,
                                   std::size_t continuationIndent);

// Every line of text wrapped as wrapLine does, each continuation indented two columns past
// its own line's leading spaces ("error: ..." goes on under "  "); the newlines of text are
// kept, so is a missing last one.
[[nodiscard]] std::string wrapLines(std::string_view text, std::size_t columns = kMostLineColumns);

}  // namespace cellspot
