/*
 * Checks the decoder for the two percent escape forms, the code-to-character helper and the code
 * page 936 URL encoder. The decoder returns either the whole text or an error that names the
 * faulty escape and its place. A random round trip ties it to Enscape, whose output it must read
 * back unit for unit.
 */
#include "core/unescape.h"

#include <gtest/gtest.h>

#include <random>

#include "core/escape.h"
#include "core/utf8.h"

namespace cellspot {
namespace {

// Reports an unexpected decoding error with its message and returns an empty text, so the calling
// test goes on to its next case.
std::u16string decoded(std::u16string_view text) {
    const UnescapeResult result = UnEnscape(text);
    if (const auto* error = std::get_if<UnescapeError>(&result)) {
        ADD_FAILURE() << error->message();
        return {};
    }
    return std::get<std::u16string>(result);
}

TEST(UnescapeTest, DecodesBothEscapeForms) {
    struct Case {
        std::u16string escaped;
        std::u16string text;
    };
    // At the end of the text an escape may have fewer digits than its form asks for, as long as
    // there is one: %u41 is read as 0x41, "A".
    const std::vector<Case> cases = {
        {u"", u""},
        {u"a%2Bb%2FC9", u"a+b/C9"},
        {u"%u4E2D%u6587", u"中文"},
        {u"%e9", u"\u00E9"},
        {u"ab%u41", u"abA"},           // cut short by the end of the text
        {u"%4", u"\u0004"},            // likewise
        {u"%D6%D0", u"\u00D6\u00D0"},  // code units, not code page 936 bytes
        {u"%uFFFF%u8000", u"\uFFFF\u8000"},
        {u"a+b c", u"a+b c"},  // no plus-as-space rule
        {u"%u0000", std::u16string(1, u'\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.escaped));
        EXPECT_EQ(decoded(c.escaped), c.text);
    }
}

TEST(UnescapeTest, EveryMalformedEscapeIsAnErrorNamingIt) {
    struct Case {
        const char* why;
        std::u16string text;
        std::size_t position;
        std::u16string escape;
    };
    // Positions count from 1 and point at the percent sign. In "%u4E2D100%" the good escape fills
    // 1 to 6 and the digits 7 to 9, so the bad sign is at 10. The named escape is cut to its
    // form's length, three units or six, or sooner where the text ends.
    const std::vector<Case> cases = {
        {"percent at the end", u"100%", 4, u"%"},
        {"percent at the end after a good %u escape", u"%u4E2D100%", 10, u"%"},
        {"capital U is not the long form", u"%U4E2D", 1, u"%U4"},
        {"non-hex short escape", u"a%zz", 2, u"%zz"},
        {"non-hex long escape", u"%u12G4", 1, u"%u12G4"},
        {"bad long escape after a good one", u"%u4E2D%uZZZZ", 7, u"%uZZZZ"},
        {"long form with no digits at the end", u"ab%u", 3, u"%u"},
        {"sign inside the digits", u"%+1", 1, u"%+1"},
        {"space inside the digits", u"%u 41A", 1, u"%u 41A"},
        {"one digit then a non-digit", u"%4g", 1, u"%4g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const UnescapeResult result = UnEnscape(c.text);
        ASSERT_TRUE(std::holds_alternative<UnescapeError>(result));
        const auto& error = std::get<UnescapeError>(result);
        EXPECT_EQ(error.position, c.position);
        EXPECT_EQ(error.escape, c.escape);
        EXPECT_NE(error.message().find(toUtf8(c.escape)), std::string::npos);
    }
}

TEST(UnescapeTest, ReadsBackWhatEnscapeWrites) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 generator(42);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<unsigned> unit(0, 0xFFFF);
    for (int round = 0; round < 500; ++round) {
        std::u16string text;
        for (int i = 0; i < 40; ++i) {
            switch (kind(generator)) {
                case 0:
                    text.push_back(static_cast<char16_t>(unit(generator) & 0x7F));
                    break;
                case 1:  // a surrogate pair
                    text += u"\U0001F600";
                    break;
                // Kinds 2 and 3 both land here, so about half the picks are arbitrary units, lone
                // surrogates included. The round trip must hold for text that is not valid UTF-16.
                default:
                    text.push_back(static_cast<char16_t>(unit(generator)));
            }
        }
        ASSERT_EQ(decoded(Enscape(text)), text) << "round " << round;
    }
}

// Codes from -32768 to 65535 are taken, a negative one standing for itself plus 65536: -1 is
// 0xFFFF. Outside that range the result is empty, which differs from code 0, a text of one NUL.
TEST(UnescapeTest, ChangeToCharTakesSignedAndUnsignedCodes) {
    EXPECT_EQ(ChangeToChar(65), u"A");
    EXPECT_EQ(ChangeToChar(-1), u"\uFFFF");
    EXPECT_EQ(ChangeToChar(-32768), u"\u8000");
    EXPECT_EQ(ChangeToChar(65535), u"\uFFFF");
    EXPECT_EQ(ChangeToChar(0), std::u16string(1, u'\0'));
    EXPECT_EQ(ChangeToChar(65536), u"");
    EXPECT_EQ(ChangeToChar(-32769), u"");
}

// Just the space and characters with a double-byte code are escaped; percent signs and other ASCII
// pass through. U+3000 goes by its two bytes A1 A1, not as %20.
TEST(UnescapeTest, GbkUrlEncodeEscapesDoubleByteCodes) {
    struct Case {
        std::u16string text;
        std::u16string encoded;
    };
    const std::vector<Case> cases = {
        {u"", u""},
        {u"a b中", u"a%20b%D6%D0"},
        {u"%&=?#+", u"%&=?#+"},
        {u"移动", u"%D2%C6%B6%AF"},
        {u"\u00E9", u"%A8%A6"},          // é is double-byte in code page 936
        {u"\u20AC", u"\u20AC"},          // the euro sign is one byte: unchanged
        {u"\U0001F600", u"\U0001F600"},  // not in the code page: unchanged
        {u"\t\n", u"\t\n"},
        {u"\u3000", u"%A1%A1"},  // ideographic space is not a space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.text));
        EXPECT_EQ(GbkUrlEncode(c.text), c.encoded);
    }
}

}  // namespace
}  // namespace cellspot
