#pragma once

#include <string>
#include <string_view>

// Outside text made safe to show on a terminal or to store as UTF-8.
namespace cellspot {

// The bytes as valid UTF-8: each byte that starts no valid sequence becomes U+FFFD,
// valid sequences stay as they are.
[[nodiscard]] std::string validUtf8(std::string_view bytes);

// validUtf8 of the bytes with every control character (U+0000 to U+001F, U+007F and
// U+0080 to U+009F) written as "\xNN", so a terminal shows it instead of obeying it
// (an escape sequence that changes the title or clears the screen).
[[nodiscard]] std::string escapeControls(std::string_view bytes);

}  // namespace cellspot
