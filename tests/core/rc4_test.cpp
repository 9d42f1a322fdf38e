/*
 * Checks the RC4 stream cipher against known ciphertexts and a known keystream, then checks its
 * running state. Encrypting and decrypting are the same operation, and the cipher object moves on
 * through its keystream with each apply() call, so a fresh object is needed to start over.
 */
#include "core/rc4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cellspot {
namespace {

// Builds a new cipher for each call, so the keystream starts at offset 0. apply() works in place,
// on a copy of the plain text.
std::vector<std::uint8_t> run(std::string_view key, std::string_view plain) {
    std::vector<std::uint8_t> data(plain.begin(), plain.end());
    Rc4(key).apply(data);
    return data;
}

TEST(Rc4Test, MatchesPublishedCiphertexts) {
    struct Case {
        std::string key;
        std::string plain;
        std::vector<std::uint8_t> cipher;
    };
    const std::vector<Case> cases = {
        {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
        {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
        {"Secret",
         "Attack at dawn",
         {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(run(c.key, c.plain), c.cipher);
    }
}

TEST(Rc4Test, MatchesRfc6229KeystreamFor40BitKey) {
    // RFC 6229, key 0x0102030405, keystream offsets 0 and 16.
    const std::string key = {1, 2, 3, 4, 5};
    const std::vector<std::uint8_t> expected = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27,
                                                0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8,
                                                0x69, 0x82, 0x94, 0x4f, 0x18, 0xfc, 0x82, 0xd5,
                                                0x89, 0xc4, 0x03, 0xa4, 0x7a, 0x0d, 0x09, 0x19};
    // Zero bytes XORed with the keystream leave the keystream itself, which is what the expected
    // table holds.
    EXPECT_EQ(run(key, std::string(32, '\0')), expected);
}

TEST(Rc4Test, ApplyingInPiecesContinuesTheKeystream) {
    const std::string plain = "a longer message that crosses several calls";
    std::vector<std::uint8_t> pieces(plain.begin(), plain.end());
    Rc4 cipher("0123456789abcdef");
    cipher.apply(std::span(pieces).subspan(0, 5));
    cipher.apply(std::span(pieces).subspan(5));
    EXPECT_EQ(pieces, run("0123456789abcdef", plain));
    // A new cipher with the same key turns the pieces back into the plain text. Going on with the
    // used one would apply a later part of the keystream.
    Rc4("0123456789abcdef").apply(pieces);
    EXPECT_EQ(std::string(pieces.begin(), pieces.end()), plain);
}

}  // namespace
}  // namespace cellspot
