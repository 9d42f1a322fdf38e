/*
 * Checks two Base64 codecs against the same RFC vectors and by round trips. The php_ pair goes
 * between bytes and UTF-16 text and decodes leniently, while Base64encode and Base64decode work on
 * byte strings and want whole groups of four. They also differ on empty input: the php_ decoder
 * gives no value, the other an empty string.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace cellspot {
namespace {

ByteArray bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}
std::u16string ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

// RFC 4648, section 10.
const std::vector<std::pair<std::string, std::string>> kRfc4648 = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, EncodesRfc4648Vectors) {
    for (const auto& [plain, encoded] : kRfc4648) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(php_Base64Encode(bytesOf(plain)), ascii(encoded));
        EXPECT_EQ(Base64encode(plain), encoded);
    }
}

TEST(Base64Test, DecodesRfc4648Vectors) {
    for (const auto& [plain, encoded] : kRfc4648) {
        SCOPED_TRACE(plain);
        // The empty vector is left out here because php_Base64Decode answers it with nullopt, not
        // with an empty array.
        if (!encoded.empty()) {
            EXPECT_EQ(php_Base64Decode(ascii(encoded)), bytesOf(plain));
        }
        EXPECT_EQ(Base64decode(encoded), plain);
    }
}

TEST(Base64Test, RoundTripsEveryByteValue) {
    ByteArray all;
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<std::uint8_t>(value));
    }
    // Since 37 leaves 1 when divided by 3, successive sizes run through the remainders 0, 1 and 2,
    // covering no padding, two characters and one.
    for (std::size_t size = 0; size <= all.size(); size += 37) {
        SCOPED_TRACE(size);
        const ByteArray bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
        if (size == 0) {
            EXPECT_EQ(php_Base64Encode(bytes), u"");
            continue;
        }
        EXPECT_EQ(php_Base64Decode(php_Base64Encode(bytes)), bytes);
        const std::string asString(bytes.begin(), bytes.end());
        EXPECT_EQ(Base64decode(Base64encode(asString)), asString);
    }
}

TEST(Base64Test, LenientDecodingOfTokenText) {
    struct Case {
        const char* why;
        std::u16string input;
        ByteArray expected;
    };
    // Characters outside the alphabet count as 63. In "Zm9*" the '9' is 61, whose low two bits are
    // 01; with six ones after them the last byte is 0x7F. CR LF forms a group of 63 and 63, which
    // gives 0xFF. A lone "Q" is 16, so its byte is 64 | 3 = 67.
    const std::vector<Case> cases = {
        {"one byte without its padding", u"Zg", bytesOf("f")},
        {"two bytes without their padding", u"Zm8", bytesOf("fo")},
        {"a lone character decodes like a following 63", u"Q", {((16 << 2) & 255) | 3}},
        {"CR LF take places in the group as 63", u"Zm9v\r\n", {'f', 'o', 'o', 0xFF}},
        {"third character '=' keeps only the first byte", u"Zm=v", bytesOf("f")},
        {"an alphabet outsider counts as '/'", u"Zm9*", {'f', 'o', 0x7F}},
        {"a non-ASCII character counts as '/'", u"Zm9中", {'f', 'o', 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(php_Base64Decode(c.input), c.expected);
    }
}

TEST(Base64Test, EmptyTextDecodesToNoByteArray) {
    EXPECT_EQ(php_Base64Decode(u""), std::nullopt);
}

TEST(Base64Test, ByteStringDecoderNeedsWholeGroups) {
    // The whole input is refused, although its first group "Zm9v" would decode by itself.
    EXPECT_EQ(Base64decode("Zm9vYm"), "") << "6 bytes are not a multiple of 4";
    EXPECT_EQ(Base64decode(""), "");
    const ByteArray viaText = *php_Base64Decode(u"Zm9vYmE=");
    EXPECT_EQ(Base64decode("Zm9vYmE="), std::string(viaText.begin(), viaText.end()));
}

}  // namespace
}  // namespace cellspot
