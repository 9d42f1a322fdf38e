/*
 * Checks the conversion between UTF-16 and UTF-8. Decoding is strict and gives either the full
 * text or the offset of the first fault, while encoding does not fail and writes a replacement
 * character for what UTF-8 cannot hold.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace cellspot {
namespace {

// Covers the encoded lengths from one to four bytes; the emoji's surrogate pair must become a
// single four-byte sequence.
TEST(Utf8Test, RoundTripsAllPlanes) {
    const std::u16string text = u"A\u00E9移动\U0001F600\uFFFF";
    const std::string encoded = toUtf8(text);
    EXPECT_EQ(encoded, "A\xC3\xA9\xE7\xA7\xBB\xE5\x8A\xA8\xF0\x9F\x98\x80\xEF\xBF\xBF");
    const Utf8Decoded decoded = fromUtf8(encoded);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.text, text);
}

TEST(Utf8Test, RejectsMalformedSequencesWithTheirOffset) {
    struct Case {
        const char* why;
        std::string bytes;
        std::size_t offset;
    };
    // The offset is that of the sequence's first byte, not of the byte where the fault shows: "a",
    // E7, A7 reports 1.
    const std::vector<Case> cases = {
        {"stray continuation byte", "ab\x80", 2},
        {"truncated sequence", "a\xE7\xA7", 1},
        {"overlong slash", "\xC0\xAF", 0},
        {"encoded surrogate", "x\xED\xA0\x80", 1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"invalid lead byte", "\xFF", 0},
        {"GBK bytes are not UTF-8", "\xD2\xC6\xB6\xAF", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Utf8Decoded decoded = fromUtf8(c.bytes);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(*decoded.errorOffset, c.offset);
        EXPECT_TRUE(decoded.text.empty()) << "no half-decoded text is left";
    }
}

TEST(Utf8Test, LoneSurrogateEncodesAsReplacement) {
    EXPECT_EQ(toUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace cellspot
