#include "core/ascii.h"

#include <gtest/gtest.h>

namespace cellspot {
namespace {

TEST(AsciiTest, LowersOnlyAToZ) {
    struct Case {
        const char* text;
        const char* lowered;
    };
    const Case cases[] = {
        {"", ""},
        {"LTE", "lte"},
        {"Net_Type", "net_type"},
        {"LOCALHOST:8437", "localhost:8437"},
        {"中国移动 LTE", "中国移动 lte"},  // UTF-8 bytes are kept
        {"@[`{", "@[`{"},                  // the neighbours of A, Z, a and z
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(asciiLower(c.text), c.lowered);
    }
}

TEST(AsciiTest, EveryByteValue) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const char c = static_cast<char>(byte);
        const char expected = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : c;
        EXPECT_EQ(asciiLower(std::string_view(&c, 1)), std::string(1, expected));
    }
}

TEST(AsciiTest, ComparesIgnoringCaseOfAToZOnly) {
    struct Case {
        std::string_view text;
        std::string_view other;
        bool starts;
        bool equals;
    };
    const Case cases[] = {
        {"Content-Encoding: gzip", "content-encoding:", true, false},
        {"GZIP", "gzip", true, true},
        {"gzip", "gzip;", false, false},
        {"", "", true, true},
        {"\xC3\x89", "\xC3\xA9", false, false},  // É is not é: only A to Z fold
        {"[", "{", false, false},                // 0x5B and 0x7B differ by 32 but are not letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.other));
        EXPECT_EQ(startsWithAsciiNoCase(c.text, c.other), c.starts);
        EXPECT_EQ(equalsAsciiNoCase(c.text, c.other), c.equals);
    }
}

}  // namespace
}  // namespace cellspot
