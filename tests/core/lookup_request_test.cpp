/*
 * Checks the way from four typed boxes to a map address. The input check names the first wrong
 * box, the operator text becomes a code, the fields are joined into a comma-separated request, and
 * locate() turns that request into an escaped token with a random number behind it. The early
 * tests take these steps singly, so a failure in the locate() tests can be narrowed down. Those
 * tests pass in a fixed installation identifier to keep the expected request the same from machine
 * to machine; the last test reads the real one.
 */
#include "core/lookup_request.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/authcode.h"
#include "core/escape.h"
#include "core/installation.h"
#include "core/md5.h"
#include "core/random_number.h"
#include "core/utf8.h"

namespace cellspot {
namespace {

// Has the shape installationId() returns, 32 lowercase hex digits, so the expected requests below
// can be written out in full.
constexpr std::u16string_view kInstallation = u"ea09bb364ef1bffd889e76b7a59035fc";

std::u16string fixedInstallation() {
    return std::u16string(kInstallation);
}

// The input fields run MNC, LAC, Cell ID, operator, but the check goes MNC, Cell ID, LAC. So "x"
// in the second field is reported as Lac, and only because the Cell ID after it is good.
TEST(LookupRequestTest, ReportsTheFirstBadBoxInCheckingOrder) {
    struct Case {
        const char* why;
        LocateInput input;
        std::optional<InputError> error;
    };
    const std::vector<Case> cases = {
        {"MNC first, though the others are empty", {u"abc", u"", u"", u"移动"}, InputError::Mnc},
        {"Cell ID before LAC", {u"460", u"", u"", u"移动"}, InputError::CellId},
        {"LAC last", {u"0", u"x", u"12345", u"移动"}, InputError::Lac},
        {"spaces alone are no number", {u"0", u"1", u"   ", u"移动"}, InputError::CellId},
        {"all numbers", {u" 0 ", u"4321 ", u" 12345 ", u"联通"}, std::nullopt},
        {"hex identities pass", {u"0", u"0x10E1", u"&H3039", u"移动"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(checkInput(c.input), c.error);
    }
    EXPECT_EQ(messageFor(InputError::Mnc), u"您输入的MNC不正确，请重新输入!");
    EXPECT_EQ(messageFor(InputError::CellId), u"您输入的Cellid不正确，请重新输入!");
    EXPECT_EQ(messageFor(InputError::Lac), u"您输入的Lac不正确，请重新输入!");
}

// The two directions share a fallback: a text or code that matches none exactly is taken as the
// first operator. "电信 " with its trailing space therefore gives 1, not 3.
TEST(LookupRequestTest, MapsOperatorTextsToCodesAndBack) {
    struct Case {
        std::u16string_view text;
        std::u16string_view code;
    };
    for (const Case& c : {Case{u"移动", u"1"}, Case{u"联通", u"2"}, Case{u"电信", u"3"}}) {
        EXPECT_EQ(operatorCode(c.text), c.code);
        EXPECT_EQ(operatorText(c.code), c.text);
    }
    for (const std::u16string_view other : {u"", u"电信 ", u"China Mobile", u"移"}) {
        EXPECT_EQ(operatorCode(other), u"1");
    }
    for (const std::u16string_view other : {u"", u"9", u"0", u"11", u"3 "}) {
        EXPECT_EQ(operatorText(other), u"移动");
    }
}

// The request runs Cell ID, LAC, operator code, installation, MNC. The spaces around the MNC must
// survive, hence the blank before and after the final 0.
TEST(LookupRequestTest, TrimsCellAndAreaButKeepsTheMncAsTyped) {
    const LocateInput input{u" 0 ", u"4321 ", u" 12345 ", u"联通"};
    EXPECT_EQ(lookupRequest(input, kInstallation),
              u"12345,4321,2,ea09bb364ef1bffd889e76b7a59035fc, 0 ");
}

// Units below 0x100 take two hex digits and the rest take %u with four, except NUL, which takes
// the long form. Escaping goes by UTF-16 unit, so the emoji becomes two escapes. Units from 0x8000
// up would be negative as signed 16-bit values and must still give four digits.
TEST(LookupRequestTest, EnscapeWritesTheEscapeForm) {
    struct Case {
        std::u16string text;
        std::u16string escaped;
    };
    const std::vector<Case> cases = {
        {u"", u""},
        {u"a+b/C9", u"a%2Bb%2FC9"},
        {u"\n", u"%0A"},
        {u" ", u"%20"},
        {u"\u00E9", u"%E9"},
        {u"\u0100", u"%u0100"},
        {u"中", u"%u4E2D"},
        {u"\u8000", u"%u8000"},
        {u"\uF000", u"%uF000"},
        {u"\uFFFF", u"%uFFFF"},
        {std::u16string(1, u'\0'), u"%u0000"},
        {u"\U0001F600", u"%uD83D%uDE00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.escaped));
        EXPECT_EQ(Enscape(c.text), c.escaped);
    }
}

// The span is upper minus lower plus one: 5 + 0.25 * (10 - 5 + 1) = 6.5. Draws between 10 and 11
// are therefore expected.
TEST(LookupRequestTest, RandomNumberRangeAndText) {
    EXPECT_EQ(MyRnd(5, 10, 0.0F), 5.0F);
    EXPECT_EQ(formatSingle(MyRnd(5, 10, 0.0F)), u"5");
    EXPECT_EQ(formatSingle(MyRnd(5, 10, 0.25F)), u"6.5");
    for (int i = 0; i < 1000; ++i) {
        const float value = MyRnd(5, 10);
        ASSERT_GE(value, 5.0F);
        ASSERT_LE(value, 11.0F);
    }
    struct Case {
        float value;
        std::u16string text;
    };
    // Seven significant digits are kept and trailing zeros dropped. 123456789 is rounded at the
    // seventh digit and filled up with zeros, giving 123456800 and no exponent.
    const std::vector<Case> cases = {
        {9.1234567F, u"9.123457"},
        {10.48213F, u"10.48213"},
        {5.5F, u"5.5"},
        {5.0F, u"5"},
        {0.0F, u"0"},
        {-2.5F, u"-2.5"},
        {0.00125F, u"0.00125"},
        {123456789.0F, u"123456800"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatSingle(c.value), c.text);
    }
}

TEST(LookupRequestTest, LocateBuildsAnAddressWhoseTokenOpens) {
    const LocateContext context{u"abcdefg1234", u"http://127.0.0.1:8437", fixedInstallation};
    const LocateResult result = locate({u" 0 ", u"4321 ", u" 12345 ", u"联通"}, context);
    ASSERT_TRUE(std::holds_alternative<std::u16string>(result));
    const std::string address = toUtf8(std::get<std::u16string>(result));

    // The token class has no "=", so base64 padding left in the token would fail the match. The
    // number follows "&t" directly, without an equals sign.
    const std::regex form(
        R"(http://127\.0\.0\.1:8437/mapv3/\?p=([0-9a-f]{4}[A-Za-z0-9%]+)&t(\d+(\.\d+)?))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(address, match, form)) << address;
    EXPECT_EQ(address.find("&t="), std::string::npos);
    const double number = std::stod(match[2].str());
    EXPECT_GE(number, 5.0);
    EXPECT_LE(number, 11.0);

    std::string token = match[1].str();
    // The escapes must be undone before decoding, since uc_authcode works on the bare token. A
    // percent sign left after these two replacements means some other character was escaped.
    token = std::regex_replace(token, std::regex("%2B"), "+");
    token = std::regex_replace(token, std::regex("%2F"), "/");
    EXPECT_EQ(token.find('%'), std::string::npos) << "only + and / are escaped in a token";
    EXPECT_EQ(uc_authcode(fromUtf8(token).text, kDecodeOperation, u"abcdefg1234"),
              u"12345,4321,2,ea09bb364ef1bffd889e76b7a59035fc, 0 ");
}

TEST(LookupRequestTest, LocateStopsAtTheFirstInputError) {
    const LocateContext context{u"abcdefg1234", u"http://x", fixedInstallation};
    const LocateResult result = locate({u"460", u"", u"", u"移动"}, context);
    ASSERT_TRUE(std::holds_alternative<InputError>(result));
    EXPECT_EQ(std::get<InputError>(result), InputError::CellId);
}

TEST(LookupRequestTest, EachLocateAsksForTheInstallationIdentifier) {
    int asked = 0;
    // Counts the calls, which shows whether locate() fetches the identifier anew or keeps an
    // earlier one. The bad MNC further down must be refused before this callback runs, so the
    // count stays at 2.
    const LocateContext context{u"abcdefg1234", u"http://x", [&asked] {
                                    ++asked;
                                    return std::u16string(kInstallation);
                                }};
    const LocateInput input{u"0", u"1", u"2", u"移动"};
    EXPECT_TRUE(std::holds_alternative<std::u16string>(locate(input, context)));
    EXPECT_TRUE(std::holds_alternative<std::u16string>(locate(input, context)));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(std::holds_alternative<InputError>(locate({u"x", u"1", u"2", u""}, context)));
    EXPECT_EQ(asked, 2) << "a refused input builds no request";
}

// Uses a made-up machine id first, then this machine's own, to show that the digest covers the
// prefixed text in both cases.
TEST(LookupRequestTest, InstallationIdentifierHidesTheMachineId) {
    const std::string machine = "0123456789abcdef0123456789abcdef";
    const std::u16string id = Php_MD5(installationText(machine));
    EXPECT_NE(id, Php_MD5(std::u16string(machine.begin(), machine.end())));
    // This machine's identifier is the digest of its prefixed id, never of the bare one.
    const std::string here = machineId();
    EXPECT_EQ(installationId(), Php_MD5(installationText(here)));
    EXPECT_NE(installationId(), Php_MD5(std::u16string(here.begin(), here.end())));
    EXPECT_EQ(installationId().size(), 32U);
}

}  // namespace
}  // namespace cellspot
