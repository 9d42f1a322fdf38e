/*
 * Checks how wide a text is on a terminal and how lines are wrapped to a width. wrapLine breaks
 * one line with a given continuation indent, and wrapLines applies wrapping to each line of a text
 * with an indent derived from that line. Wrapped results are measured again with displayWidth, so
 * both must count columns alike.
 */
#include "core/display_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace cellspot {
namespace {

TEST(DisplayTextTest, WidthCountsColumnsNotBytes) {
    struct Case {
        const char* why;
        std::string text;
        std::size_t columns;
    };
    // The mixed case adds up as 9 for "operator ", 8 for four CJK characters, 1 for the space and
    // 8 for "(460-00)", 26 in all. Bytes that form no valid sequence count one each, so the
    // truncated one makes 1 + 2 = 3. The lone bad byte ends its literal because 'b' would be read
    // as part of the hex escape.
    const std::vector<Case> cases = {
        {"ASCII", "LTE 460", 7},
        {"CJK takes two each", "中国移动", 8},
        {"fullwidth comma", "本机测量，120 次", 16},
        {"mixed", "operator 中国移动 (460-00)", 26},
        {"ellipsis is narrow", "2026-11-01 … 2026-12-13", 23},
        {"combining acute takes none", "e\xCC\x81", 1},
        {"Hangul", "\xED\x95\x9C", 2},
        {"emoji", "\xF0\x9F\x98\x80", 2},
        {"a lone bad byte shows as one",
         "a\xFF"
         "b",
         3},
        {"a truncated sequence", "a\xE4\xB8", 3},
        {"empty", "", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        EXPECT_EQ(displayWidth(test.text), test.columns);
    }
}

TEST(DisplayTextTest, LinesWrapAtSpacesWithAContinuationIndent) {
    struct Case {
        const char* why;
        std::string line;
        std::size_t columns;
        std::size_t indent;
        std::string wrapped;
    };
    // The continuation indent counts towards the width: in five columns " cc dd" would take six,
    // so "dd" goes on its own line. "then run update" is 15 wide and would fit in 16, yet "update"
    // moves down to stay with "--mcc". Likewise "run: cellspot-cli" fits in 21, but the program
    // name moves down to stay beside "update".
    const std::vector<Case> cases = {
        {"fits", "one two three", 13, 2, "one two three"},
        {"breaks at the last space that fits", "one two three", 10, 2, "one two\n  three"},
        {"every line kept narrow", "aa bb cc dd ee", 5, 1, "aa bb\n cc\n dd\n ee"},
        {"a word wider than the room stays whole", "see https://example.org/a/long/path now", 12, 2,
         "see\n  https://example.org/a/long/path\n  now"},
        {"inner runs of spaces kept where no break falls", "LTE  WGS-84 1,2  GCJ-02 3,4", 20, 4,
         "LTE  WGS-84 1,2\n    GCJ-02 3,4"},
        {"leading indent kept", "    range 800 m, 9 samples", 16, 6,
         "    range 800 m,\n      9 samples"},
        {"CJK counted two columns", "operator 中国移动 and 中国联通", 20, 2,
         "operator 中国移动\n  and 中国联通"},
        {"one long word", "abcdefghijklmnop", 5, 2, "abcdefghijklmnop"},
        {"an option stays with its command", "then run update --mcc 460", 16, 2,
         "then run\n  update --mcc\n  460"},
        {"the program stays with its command", "run: cellspot-cli update now", 21, 2,
         "run:\n  cellspot-cli update\n  now"},
        {"a lone dash may start a line", "a b - c", 4, 0, "a b\n- c"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        const std::string wrapped = wrapLine(test.line, test.columns, test.indent);
        EXPECT_EQ(wrapped, test.wrapped);
        std::istringstream lines(wrapped);
        for (std::string line; std::getline(lines, line);) {
            // These two hold a word wider than the room, which is kept whole, so the limit can't
            // apply to them.
            if (line.find("https://") == std::string::npos && line != "abcdefghijklmnop") {
                EXPECT_LE(displayWidth(line), test.columns) << line;
            }
        }
    }
}

TEST(DisplayTextTest, TextWrapsLineByLineUnderItsOwnIndent) {
    struct Case {
        const char* why;
        std::string text;
        std::string wrapped;
    };
    // At 15 columns "    data one" takes 12 and " two" would make 16, so the line breaks there.
    // The rest is indented 4 + 2 = 6 columns, and "      two three" fills exactly 15.
    const std::vector<Case> cases = {
        {"newlines kept", "a\n\nb\n", "a\n\nb\n"},
        {"no last newline added", "a b", "a b"},
        {"message goes on two in", "error: one two three four\n", "error: one two\n  three four\n"},
        {"indented line goes on two further", "    data one two three\n",
         "    data one\n      two three\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        EXPECT_EQ(wrapLines(test.text, 15), test.wrapped);
    }
}

}  // namespace
}  // namespace cellspot
