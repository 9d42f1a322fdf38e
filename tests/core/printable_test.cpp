/*
 * Checks the two steps that make foreign bytes fit to show. validUtf8 replaces malformed bytes and
 * keeps control characters, while escapeControls does the same replacing and also writes controls
 * as visible \xNN text.
 */
#include "core/printable.h"

#include <gtest/gtest.h>

namespace cellspot {
namespace {

TEST(PrintableTest, ControlsAreShownEscapedAndBadBytesReplaced) {
    struct Case {
        const char* why;
        std::string bytes;
        std::string valid;
        std::string shown;
    };
    // A C1 control is shown by its code point, so the bytes C2 9B become \x9B. A sequence cut
    // short gives one replacement character per byte, two for E7 A7.
    const std::vector<Case> cases = {
        {"plain text", "GSM 移动", "GSM 移动", "GSM 移动"},
        {"title escape", "\x1B]0;owned\x07", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"clear screen", "\x1B[2J", "\x1B[2J", "\\x1B[2J"},
        {"tab, CR, DEL", "a\tb\rc\x7F", "a\tb\rc\x7F", "a\\x09b\\x0Dc\\x7F"},
        {"NUL", std::string("a\0b", 3), std::string("a\0b", 3), "a\\x00b"},
        {"C1 control CSI",
         "\xC2\x9B"
         "2J",
         "\xC2\x9B"
         "2J",
         "\\x9B2J"},
        {"no-break space stays", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},
        // D2 starts no valid sequence, C6 B6 happens to be U+01B6, AF stands alone.
        {"GBK bytes", "\xD2\xC6\xB6\xAF.csv", "\xEF\xBF\xBD\xC6\xB6\xEF\xBF\xBD.csv",
         "\xEF\xBF\xBD\xC6\xB6\xEF\xBF\xBD.csv"},
        {"truncated sequence", "ab\xE7\xA7", "ab\xEF\xBF\xBD\xEF\xBF\xBD",
         "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(validUtf8(c.bytes), c.valid);
        EXPECT_EQ(escapeControls(c.bytes), c.shown);
    }
}

}  // namespace
}  // namespace cellspot
