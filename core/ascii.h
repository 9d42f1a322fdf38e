#pragma once

#include <string>
#include <string_view>

// Case in protocol words and file headers, which are ASCII whatever the locale says.
namespace cellspot {

// The text with A to Z made a to z; every other byte (UTF-8 sequences included) is kept.
// Unlike std::tolower it does not depend on the locale.
[[nodiscard]] std::string asciiLower(std::string_view text);

// Whether text starts with prefix, A to Z matching a to z.
[[nodiscard]] bool startsWithAsciiNoCase(std::string_view text, std::string_view prefix);

// Whether a and b are the same, A to Z matching a to z.
[[nodiscard]] bool equalsAsciiNoCase(std::string_view a, std::string_view b);

}  // namespace cellspot
