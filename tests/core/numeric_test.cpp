#include "core/numeric.h"

#include <gtest/gtest.h>

namespace cellspot {
namespace {

TEST(NumericTest, ClassifiesTypedTexts) {
    struct Case {
        std::u16string text;
        bool numeric;
    };
    const std::vector<Case> cases = {
        {u"0", true},      {u"460", true},   {u" 0 ", true},    {u"12.5", true},  {u"-3", true},
        {u"+3", true},     {u"1e3", true},   {u"1E-3", true},   {u".5", true},    {u"5.", true},
        {u"0x1A2B", true}, {u"0XFF", true},  {u"&H1a2b", true}, {u"&hff", true},  {u" 0x10 ", true},
        {u"", false},      {u"   ", false},  {u"abc", false},   {u"12a", false},  {u"1 2", false},
        {u".", false},     {u"-", false},    {u"1e", false},    {u"e3", false},   {u"0x", false},
        {u"&H", false},    {u"0xG1", false}, {u"-0x10", false}, {u"１２", false}, {u"12\t", false},
        {u"1,000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text.begin(), c.text.end())));
        EXPECT_EQ(isNumericText(c.text), c.numeric);
    }
}

TEST(NumericTest, DecimalFormHasNoHexadecimal) {
    EXPECT_TRUE(isDecimalNumber(std::string_view("  -1.5e+2 ")));
    EXPECT_FALSE(isDecimalNumber(std::string_view("0x10")));
    EXPECT_FALSE(isDecimalNumber(std::u16string_view(u"&H10")));
}

TEST(NumericTest, ParsesDecimalValues) {
    EXPECT_EQ(parseDecimalNumber("0000000000"), 0.0);
    EXPECT_EQ(parseDecimalNumber("2000000000"), 2e9);
    EXPECT_EQ(parseDecimalNumber(" -12.5e1  "), -125.0);
    EXPECT_EQ(parseDecimalNumber("12x"), std::nullopt);
    EXPECT_EQ(parseDecimalNumber("0x10"), std::nullopt) << "strtod alone would read hex";
    EXPECT_EQ(parseDecimalNumber("inf"), std::nullopt);
}

TEST(NumericTest, ParsesTheLeadingNumberOfAText) {
    EXPECT_EQ(parseLeadingDecimal("00008\xB0"
                                  "0000"),
              8.0);
    EXPECT_EQ(parseLeadingDecimal("  12.5e1xyz"), 125.0);
    EXPECT_EQ(parseLeadingDecimal("1.5e"), 1.5);
    EXPECT_EQ(parseLeadingDecimal("-7-"), -7.0);
    EXPECT_EQ(parseLeadingDecimal("abcdefghij"), std::nullopt);
    EXPECT_EQ(parseLeadingDecimal("   "), std::nullopt);
    EXPECT_EQ(parseLeadingDecimal("+.x"), std::nullopt);
}

}  // namespace
}  // namespace cellspot
