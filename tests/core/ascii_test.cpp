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

}  // namespace
}  // namespace cellspot
