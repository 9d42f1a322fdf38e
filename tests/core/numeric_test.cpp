/*
 * Checks the number readers, from the loosest question to the strictest answer. isNumericText says
 * whether a typed text counts as a number, the decimal functions leave hexadecimal out, and
 * readWholeNumber gives an exact 64-bit value or the reason there is none. The last test ties the
 * first and last together: a text is numeric exactly when readWholeNumber does not answer
 * NotANumber.
 */
#include "core/numeric.h"

#include <gtest/gtest.h>

namespace cellspot {
namespace {

// Spaces are allowed at the ends but not inside, and a tab is not allowed at all. Hexadecimal
// takes either prefix but no sign, and an exponent or prefix without digits fails the whole text.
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

// Reading stops where the number can no longer go on, and an unfinished exponent is given back:
// "1.5e" is 1.5. Without a single digit there is no value. The first literal is split because a
// hex escape would otherwise swallow the zeros after it.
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

TEST(NumericTest, ReadsEveryAcceptedWholeNumberExactly) {
    using E = WholeNumberError;
    struct Case {
        std::u16string_view text;
        WholeNumber value;
    };
    // The values near 2^63 show that the reading may not pass through a double, whose 53 bits
    // would round 9223372036854775807 up by one. The exponent moves the point over the digits
    // instead: 92233720368547758.07e2 fits exactly, and 1200e-2 is 12. A huge exponent on a zero
    // still gives zero. The sign is judged before the fraction, so -1.5 is Negative, while -0 is
    // plain zero.
    const std::vector<Case> cases = {
        {u"12345", std::int64_t{12345}},
        {u" 7 ", std::int64_t{7}},
        {u"+7", std::int64_t{7}},
        {u"1e3", std::int64_t{1000}},
        {u"1E+3", std::int64_t{1000}},
        {u"4.321e3", std::int64_t{4321}},
        {u"7.000", std::int64_t{7}},
        {u"1200e-2", std::int64_t{12}},
        {u"0.0e-999999999999", std::int64_t{0}},
        {u"-0", std::int64_t{0}},
        {u"007", std::int64_t{7}},
        {u"9223372036854775807", std::int64_t{9223372036854775807}},
        {u"92233720368547758.07e2", std::int64_t{9223372036854775807}},
        {u"0x3039", std::int64_t{12345}},
        {u"&h7FFFFFFFFFFFFFFF", std::int64_t{9223372036854775807}},
        {u"0x00000000000000000001", std::int64_t{1}},
        {u"12.5", E::Fraction},
        {u".5", E::Fraction},
        {u"1e-1", E::Fraction},
        {u"1e-99999999999", E::Fraction},
        {u"-7", E::Negative},
        {u"-1.5", E::Negative},
        {u"9223372036854775808", E::TooLarge},
        {u"1e19", E::TooLarge},
        {u"1e99999999999", E::TooLarge},
        {u"0x8000000000000000", E::TooLarge},
        {u"", E::NotANumber},
        {u"1,000", E::NotANumber},
        {u"0x", E::NotANumber},
        {u"\uFF11", E::NotANumber},  // a full-width digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(readWholeNumber(c.text), c.value);
        // Everything the window's numeric test accepts gets a value or a reason, never
        // NotANumber.
        EXPECT_EQ(isNumericText(c.text), readWholeNumber(c.text) != WholeNumber(E::NotANumber));
    }
}

}  // namespace
}  // namespace cellspot
