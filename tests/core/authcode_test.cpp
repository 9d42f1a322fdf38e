/*
 * Checks how texts are sealed into tokens and opened again: against shared vectors, by round
 * trips, and with damaged or expired tokens. A token is a four-character prefix followed by the
 * unpadded Base64 of an enciphered block, and a refusal shows as the empty text. Most cases share
 * kKey and kNow, and they pass in the prefix or a fixed clock so that results repeat. To test
 * expiry, a sealed token is taken apart, its stamp changed under the cipher, and the token put
 * together again.
 */
#include "core/authcode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "core/base64.h"
#include "core/codepage936.h"
#include "core/utf8.h"

namespace cellspot {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr std::u16string_view kKey = u"abcdefg1234";
// Early 2027: after the vectors' past expiry, before their 2033 one.
constexpr std::int64_t kNow = 1'800'000'000;

std::u16string utf16(std::string_view utf8) {
    return fromUtf8(utf8).text;
}

// One row of the vector file, in column order. Only the exact word "opens" in the fifth column
// sets `opens`; other content means the token must be refused.
struct Vector {
    std::string key;
    std::string prefix;
    std::string text;
    std::string token;
    bool opens = false;
    std::string note;
};

// Skips blank lines and lines starting with '#'. A file that can't be read gives an empty list,
// which the caller must check or its loop would pass without testing anything.
std::vector<Vector> loadVectors() {
    std::ifstream file(CELLSPOT_TEST_DATA_DIR "/sealed_tokens.tsv");
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) {
            fields.push_back(field);
        }
        // getline yields no field after a final tab, so a row with an empty note splits into five.
        // Padding to six keeps the indexing below in bounds.
        fields.resize(6);
        vectors.push_back(
            {fields[0], fields[1], fields[2], fields[3], fields[4] == "opens", fields[5]});
    }
    return vectors;
}

TEST(AuthcodeTest, SharedVectorsHold) {
    const std::vector<Vector> vectors = loadVectors();
    ASSERT_FALSE(vectors.empty()) << "missing test data sealed_tokens.tsv";
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.note);
        const std::u16string key = utf16(v.key);
        const std::u16string token = utf16(v.token);
        const std::u16string opened = openAt(token, key, kNow);
        // Opening doesn't throw or report an error for a vector that must be refused; it gives the
        // empty text.
        EXPECT_EQ(opened, v.opens ? utf16(v.text) : u"");
        // The peer seals texts shorter than 4 characters too; sealing here refuses them.
        if (!v.prefix.empty() && v.text.size() >= 4) {
            EXPECT_EQ(sealWithPrefix(utf16(v.text), key, utf16(v.prefix)), token);
        }
    }
}

// The block holds 26 bytes ahead of the text, which counts in code page 936 bytes. So "test" makes
// 26 + 4 = 30 bytes, or 40 Base64 characters plus the prefix: 44. The second text makes 26 + 8 =
// 34 bytes, or 46 characters without padding, plus 4: 50.
TEST(AuthcodeTest, TokenLengthFollowsBlockLength) {
    // 4 ASCII characters: a 30-byte block, 44 characters; 2 double-byte and 4 ASCII
    // characters: a 34-byte block, 50 characters.
    EXPECT_EQ(sealWithPrefix(u"test", kKey, u"1a2b").size(), 44U);
    EXPECT_EQ(sealWithPrefix(u"移动ABCD", kKey, u"0000").size(), 50U);
}

TEST(AuthcodeTest, SealedTokensHaveHexPrefixAndNoPadding) {
    const FixedClock clock(system_clock::time_point(seconds(kNow) + milliseconds(45)));
    // Lengths 4, 5 and 6 make blocks of 30, 31 and 32 bytes, so each remainder modulo 3 occurs,
    // and with it each amount of padding (none, two, one) that must be left off.
    for (const std::u16string text : {u"abcd", u"abcde", u"abcdef", u"12345,4321,1,x,0"}) {
        const std::u16string token = uc_authcode(text, kEncodeOperation, kKey, clock);
        ASSERT_GE(token.size(), 4U);
        for (const char16_t c : token.substr(0, 4)) {
            EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
        }
        EXPECT_EQ(token.find(u'='), std::u16string::npos);
        EXPECT_EQ(uc_authcode(token, kDecodeOperation, kKey, clock), text);
    }
}

TEST(AuthcodeTest, RoundTripsRandomRepresentableTexts) {
    std::u16string alphabet;
    // Keeps just the units that come back unchanged from code page 936, since a text with others
    // could not be expected to open as it was sealed. NUL is left out by starting at 1.
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
        const auto code = cp936::encode(static_cast<char16_t>(unit));
        if (code && cp936::decode(*code) == static_cast<char16_t>(unit)) {
            alphabet.push_back(static_cast<char16_t>(unit));
        }
    }
    // The fixed seed makes the generator yield the same sequence on each run, so a failing round
    // can be repeated.
    std::mt19937 generator(20261213);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // Four is the shortest length that sealing accepts; a shorter text would give an empty token.
    std::uniform_int_distribution<std::size_t> length(4, 80);
    for (int round = 0; round < 300; ++round) {
        std::u16string text(length(generator), u' ');
        for (char16_t& c : text) {
            c = alphabet[pick(generator)];
        }
        const std::u16string token = sealWithPrefix(text, kKey, u"beef");
        ASSERT_EQ(openAt(token, kKey, kNow), text) << "round " << round;
    }
    EXPECT_EQ(openAt(sealWithPrefix(u"€100 à", kKey, u"0a0a"), kKey, kNow), u"€100 à");
}

TEST(AuthcodeTest, OnlyExactDecodeOpens) {
    const FixedClock clock{system_clock::time_point(seconds(kNow))};
    const std::u16string token = sealWithPrefix(u"test", kKey, u"1a2b");
    EXPECT_EQ(uc_authcode(token, u"DECODE", kKey, clock), u"test");
    // An operation that is not exactly "DECODE" seals its input, even when that input is itself a
    // token. Opening the result once therefore gives back the token, not "test".
    for (const std::u16string operation : {u"decode", u"Decode", u"ENCODE", u"", u"x"}) {
        SCOPED_TRACE(std::string(operation.begin(), operation.end()));
        const std::u16string sealed = uc_authcode(token, operation, kKey, clock);
        EXPECT_NE(sealed, u"test");
        EXPECT_EQ(uc_authcode(sealed, kDecodeOperation, kKey, clock), token);
    }
}

TEST(AuthcodeTest, RefusesWithTheEmptyTextNeverThrowing) {
    const std::u16string good = sealWithPrefix(u"test", kKey, u"1a2b");
    struct Case {
        const char* why;
        std::u16string token;
        std::u16string key;
    };
    // The 30-character cut leaves 26 Base64 characters, which decode to 19 bytes, fewer than the
    // 26 that precede the text. In the last case CR and LF take up places in the Base64 groups, so
    // the bytes after the first 12 shift and the check no longer fits.
    const std::vector<Case> cases = {
        {"empty token", u"", std::u16string(kKey)},
        {"three characters", u"1a2", std::u16string(kKey)},
        {"exactly four characters: no block at all", u"1a2b", std::u16string(kKey)},
        {"block shorter than its header", good.substr(0, 30), std::u16string(kKey)},
        {"one Base64 character", u"1a2bQ", std::u16string(kKey)},
        {"different key", good, u"abcdefg1235"},
        {"empty key instead", good, u""},
        {"junk characters", u"1a2b\u4E2D\u6587!!@@##$$%%^^&&**(())__++", std::u16string(kKey)},
        {"line breaks inside", good.substr(0, 20) + u"\r\n" + good.substr(20),
         std::u16string(kKey)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NO_THROW(EXPECT_EQ(openAt(c.token, c.key, kNow), u""));
    }
}

// The limit of four counts UTF-16 units, not bytes: "移动" is four bytes in code page 936 but two
// units, so it is refused.
TEST(AuthcodeTest, ShortTextsAreRefusedByCodeUnits) {
    for (const std::u16string text : {u"", u"a", u"abc", u"移动"}) {
        EXPECT_EQ(sealWithPrefix(text, kKey, u"1a2b"), u"");
        EXPECT_EQ(uc_authcode(text, kEncodeOperation, kKey), u"");
        EXPECT_EQ(uc_authcode(text, kDecodeOperation, kKey), u"");
    }
}

// Builds a token around a chosen expiry field, with a valid check for text.
std::u16string tokenWithExpiry(std::string_view expiryField, std::u16string_view text) {
    // Sealing writes ten zeros; XOR the keystream difference into the field.
    const std::u16string sealed = sealWithPrefix(text, kKey, u"c0de");
    // The field needs at least ten bytes and the text at least four units: a shorter text seals to
    // nothing, and decoding nothing yields no value to dereference.
    ByteArray block = *php_Base64Decode(sealed.substr(4));
    for (std::size_t i = 0; i < 10; ++i) {
        // The stored byte is '0' ^ k for a keystream byte k. XOR with '0' ^ f leaves f ^ k, which
        // deciphers to f; for '1' the mask is 0x30 ^ 0x31 = 0x01.
        block[i] ^= static_cast<std::uint8_t>('0' ^ expiryField[i]);
    }
    std::u16string token = u"c0de";
    for (const char16_t c : php_Base64Encode(block)) {
        // Sealed tokens carry no padding, so it is dropped here too.
        if (c != u'=') {
            token.push_back(c);
        }
    }
    return token;
}

TEST(AuthcodeTest, ExpiryStampDecidesAgainstTheClock) {
    struct Case {
        const char* field;
        bool opens;
    };
    // The stamp is read as the number the field starts with, and the token opens if that is 0 or
    // later than kNow. "  18e8    " is 1,800,000,000, exactly kNow, so it is refused like the
    // plain digits. The literal with \xB0 is split because the zeros after it would otherwise
    // extend the hex escape.
    const std::vector<Case> cases = {
        {"0000000000", true},   // no expiry
        {"1800000001", true},   // one second ahead
        {"1800000000", false},  // expires at this very second
        {"1799999999", false},  // expired
        {"0000000001", false},  // long expired
        {"abcdefghij", true},   // not a number: no expiry
        {"  18e8    ", false},  // decimal grammar with an exponent
        {"1.8000001e", false},  // starts with a number: 1.8, long expired
        {"00008\xB0"
         "0000",
         false},                // starts with 8: the peer refuses a bit flip here
        {"0.0000000x", true},   // starts with zero: no expiry
        {"9999999999", true},   // beyond 2038: a 64-bit clock reads it
        {"-000000001", false},  // negative stamp is not 0 and not ahead
        {"1e99999999", false},  // overflows: refused, not an error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(openAt(tokenWithExpiry(c.field, u"payload"), kKey, kNow),
                  c.opens ? u"payload" : u"");
    }
}

TEST(AuthcodeTest, ClockFunctions) {
    EXPECT_EQ(php_time(FixedClock(system_clock::time_point{})), 0);
    const auto at = [](std::int64_t secs, int millis) {
        return FixedClock(system_clock::time_point(seconds(secs) + milliseconds(millis)));
    };
    EXPECT_EQ(php_time(at(4'000'000'000, 999)), 4'000'000'000) << "no 2038 overflow";
    // The milliseconds are written without leading zeros and then filled with zeros on the right
    // to eight digits. So 45 ms gives 0.45000000, and 7, 70 and 700 ms all read alike. The prefix
    // is hashed from this text, so the form must stay.
    EXPECT_EQ(microtime(at(1'700'000'000, 45)), u"0.45000000 1700000000");
    EXPECT_EQ(microtime(at(1'700'000'000, 7)), u"0.70000000 1700000000");
    EXPECT_EQ(microtime(at(1'700'000'000, 70)), u"0.70000000 1700000000");
    EXPECT_EQ(microtime(at(1'700'000'000, 700)), u"0.70000000 1700000000");
    EXPECT_EQ(microtime(at(1'700'000'000, 0)), u"0.00000000 1700000000");
    // The last four hex digits of MD5("0.45000000 1700000000") = 15e7…5aaec4.
    EXPECT_EQ(tokenPrefix(u"0.45000000 1700000000"), u"aec4");
    EXPECT_EQ(MaxOf(5, 0), 5);
    EXPECT_EQ(MaxOf(0, 5), 5);
    EXPECT_EQ(MaxOf(-2, -9), -2);
}

// A clock that moves on by a millisecond each time it is read.
class TickingClock final : public Clock {
  public:
    explicit TickingClock(system_clock::time_point start) : next_(start) {}
    // Returns the current moment and then advances, so a second read is visible in the result. The
    // method is const, which is why next_ is mutable.
    [[nodiscard]] system_clock::time_point now() const override {
        const auto moment = next_;
        next_ += milliseconds(1);
        return moment;
    }

  private:
    mutable system_clock::time_point next_;
};

// The first read gives 1699999999.999 and a second would give 1700000000.000. Taking the fraction
// and the seconds from separate reads would mix the two moments.
TEST(AuthcodeTest, MicrotimeReadsTheClockOnceAtASecondBoundary) {
    const TickingClock clock(system_clock::time_point(seconds(1'699'999'999) + milliseconds(999)));
    EXPECT_EQ(microtime(clock), u"0.99900000 1699999999");
}

}  // namespace
}  // namespace cellspot
