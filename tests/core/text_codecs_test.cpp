/*
 * Checks the conversion between UTF-16 text and code page 936 bytes in both directions, along with
 * the byte count AnsiLen gives for a text. Whatever cannot be converted becomes a question mark,
 * so such text does not survive a round trip, but the characters beside it do.
 */
#include "core/text_codecs.h"

#include <gtest/gtest.h>

#include "core/codepage936.h"

namespace cellspot {
namespace {

TEST(TextCodecsTest, ConvertsKnownCodePage936Codes) {
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {u"", ""},
        {u"ABC 123", "ABC 123"},
        {u"移动", "\xD2\xC6\xB6\xAF"},
        {u"中", "\xD6\xD0"},
        {u"\u20AC", "\x80"},      // euro sign: a single byte above 0x7F
        {u"\u00E9", "\xA8\xA6"},  // é
        {u"移动ABCD",
         "\xD2\xC6\xB6\xAF"
         "ABCD"},
        {std::u16string(1, u'\0') + u"x", std::string(1, '\0') + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(StrToBytes(c.text), c.bytes);
        EXPECT_EQ(BytesToStr(c.bytes), c.text);
        EXPECT_EQ(AnsiLen(c.text), c.bytes.size());
    }
}

// AnsiLen must agree with StrToBytes even where characters are replaced, or a length taken from it
// would not fit the bytes.
TEST(TextCodecsTest, AnsiLenCountsTheBytesWrittenSubstitutesIncluded) {
    for (const std::u16string text : {u"移动ABCD", u"a\U0001F600b", u"\u0E01移"}) {
        SCOPED_TRACE(testing::PrintToString(StrToBytes(text)));
        EXPECT_EQ(AnsiLen(text), StrToBytes(text).size());
    }
    EXPECT_EQ(AnsiLen(u"\u0E01移"), 3U);  // a substitute is one byte, 移 two
}

TEST(TextCodecsTest, CharactersTheCodePageLacksBecomeTheSubstitute) {
    EXPECT_EQ(StrToBytes(u"a\U0001F600b"), "a??b");  // an emoji is two lone halves here
    EXPECT_EQ(StrToBytes(u"\u0E01"), "?");           // Thai is not in code page 936
}

// Starts at 1 because NUL has its own case above. A unit joins the text only if its code decodes
// back to the same unit.
TEST(TextCodecsTest, RoundTripsEveryRepresentableCharacter) {
    std::u16string text;
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
        const auto code = cp936::encode(static_cast<char16_t>(unit));
        if (code && cp936::decode(*code) == static_cast<char16_t>(unit)) {
            text.push_back(static_cast<char16_t>(unit));
        }
    }
    // Guards the comparison below, which an empty or very short text would pass without proving
    // much.
    ASSERT_GT(text.size(), 21000U) << "the GBK table should hold over 21000 characters";
    EXPECT_EQ(BytesToStr(StrToBytes(text)), text);
}

TEST(TextCodecsTest, InvalidBytesReadAsSubstituteWithoutLosingNeighbours) {
    struct Case {
        const char* why;
        std::string bytes;
        std::u16string text;
    };
    // A lead byte without a valid second byte is replaced alone, and reading resumes at the next
    // byte: D6 30 gives "?0", not a single "?". The euro byte 0x80 must be read as a complete
    // code, or it would take D6 as its second byte.
    const std::vector<Case> cases = {
        {"lone lead byte at the end", "ab\xD6", u"ab?"},
        {"lead byte before a digit keeps the digit",
         "\xD6"
         "0",
         u"?0"},
        {"0xFF is no code",
         "\xFF"
         "1",
         u"?1"},
        {"euro byte before a lead byte", "\x80\xD6\xD0", u"\u20AC中"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(BytesToStr(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace cellspot
