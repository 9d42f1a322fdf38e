#include "core/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace cellspot {
namespace {

std::u16string ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

// RFC 1321, appendix A.5.
const std::vector<std::pair<std::string, std::string>> kRfc1321 = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, MatchesRfc1321Vectors) {
    for (const auto& [message, digest] : kRfc1321) {
        SCOPED_TRACE(message);
        EXPECT_EQ(md5Hex(message), digest);
        EXPECT_EQ(Php_MD5(ascii(message)), ascii(digest));
    }
}

TEST(Md5Test, PiecewiseFeedingEqualsWholeAcrossBlockBoundaries) {
    std::string message;
    for (int i = 0; i < 300; ++i) {
        message.push_back(static_cast<char>(i * 7));  // every byte value, zeros included
    }
    for (const std::size_t split : {0UL, 1UL, 55UL, 56UL, 63UL, 64UL, 65UL, 128UL, 299UL}) {
        SCOPED_TRACE(split);
        Md5 md5;
        md5.update(std::string_view(message).substr(0, split));
        md5.update(std::string_view(message).substr(split));
        EXPECT_EQ(Md5::toHex(md5.final()), md5Hex(message));
    }
}

TEST(Md5Test, PaddingLengthsAroundTheLengthField) {
    // Messages of 55, 56 and 64 bytes need one, two and two padded blocks.
    EXPECT_EQ(md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(Md5Test, DigestsCodePage936BytesOfText) {
    // Digests worked out apart from this code, of the text's code page 936 bytes:
    // "移动" is D2 C6 B6 AF; the euro sign is the single byte 0x80, the one the peer sees.
    EXPECT_EQ(Php_MD5(u"移动"), u"876f7809ef882d2e4330c3d5e0579e17");
    EXPECT_EQ(Php_MD5(u"\u20AC"), u"8d39dd7eef115ea6975446ef4082951f");
    EXPECT_EQ(Md5_Class{}.MD5(u"移动ABCD"), u"c3f226a0e9482d558f4dc12ba2fe4968");
}

TEST(Md5Test, DigestIsAlwaysLowercaseHex) {
    for (const std::u16string& text :
         {std::u16string(u""), std::u16string(u"移动"), std::u16string(u"The quick brown fox")}) {
        const std::u16string digest = Php_MD5(text);
        ASSERT_EQ(digest.size(), 32U);
        for (const char16_t c : digest) {
            EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
        }
    }
}

}  // namespace
}  // namespace cellspot
