/*
 * Checks that a list of texts can be joined into one text and split again without loss. A
 * backslash escapes a separator or another backslash inside a text, and splitting undoes this.
 */
#include "core/text_list.h"

#include <gtest/gtest.h>

namespace cellspot {
namespace {

TEST(TextListTest, ListsRoundTripThroughOneText) {
    struct Case {
        std::vector<std::string> texts;
        const char* joined;
    };
    // A lone backslash marks the list holding one empty text, because an empty result already
    // means no texts. Longer lists need no mark, as their separators show the empty places.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"GSM"}, "GSM"},
        {{"GSM", "LTE", "NR"}, "GSM,LTE,NR"},
        {{""}, "\\"},  // told apart from the empty list
        {{"", "LTE"}, ",LTE"},
        {{"GSM", ""}, "GSM,"},
        {{"", ""}, ","},
        {{"GSM", "", "LTE"}, "GSM,,LTE"},
        {{"a,b"}, "a\\,b"},               // a separator inside a text
        {{"a\\b", "\\"}, "a\\\\b,\\\\"},  // a backslash inside a text
        {{"\\,", ","}, "\\\\\\,,\\,"},
        {{"x\\"}, "x\\\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(joinTexts(c.texts, ","), c.joined);
        EXPECT_EQ(splitTexts(c.joined, ","), c.texts);
    }
    EXPECT_EQ(joinTexts({"GSM", "LTE"}, "、"), "GSM、LTE") << "a separator of several bytes";
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(splitTexts("GSM、LTE", "、"), (std::vector<std::string>{"GSM", "LTE"}));
    EXPECT_EQ(splitTexts("GSM,,LTE", ","), (std::vector<std::string>{"GSM", "", "LTE"}));
}

TEST(TextListTest, SeparatorsOfSeveralBytesRoundTrip) {
    const std::vector<std::vector<std::string>> lists = {
        {"", "LTE"}, {"移动、联通", "电信"}, {"、"}, {"\\、", ""}, {"GSM", "LTE", ""}};
    // Each list is tried with each separator, so "、" is escaped in one round and plain text in the
    // others.
    for (const std::string_view separator : {"、", "/", "::"}) {
        for (const auto& list : lists) {
            SCOPED_TRACE(std::string(separator) + " " + joinTexts(list, separator));
            EXPECT_EQ(splitTexts(joinTexts(list, separator), separator), list);
        }
    }
}

// A backslash before an ordinary character, or at the end of a longer text, escapes nothing and
// stays as written.
TEST(TextListTest, AStrayBackslashIsKept) {
    EXPECT_EQ(splitTexts("a\\b", ","), std::vector<std::string>{"a\\b"});
    EXPECT_EQ(splitTexts("ab\\", ","), std::vector<std::string>{"ab\\"});
}

}  // namespace
}  // namespace cellspot
