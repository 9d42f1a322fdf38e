#include "regionfetch/source_address.h"

#include <gtest/gtest.h>

namespace cellspot::regionfetch {
namespace {

TEST(SourceAddress, ShowsNoSecretAndRefusesOtherSchemes) {
    struct Case {
        const char* text;
        bool ok;
        const char* shown;
        const char* why;
    };
    const Case cases[] = {
        {"https://maps.example/planet/20261201.pmtiles", true,
         "https://maps.example/planet/20261201.pmtiles", "plain"},
        {"https://alice:s3cret@maps.example:8443/p.pmtiles?key=t0ken#x", true,
         "https://maps.example:8443/p.pmtiles", "user, password, query and fragment dropped"},
        {"http://127.0.0.1:9/a.pmtiles", true, "http://127.0.0.1:9/a.pmtiles", "loopback"},
        {"ftp://maps.example/p.pmtiles", false, "", "another scheme"},
        {"file:///tmp/p.pmtiles", false, "", "a local file"},
        {"not an address", false, "", "no URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto source = parseSourceAddress(c.text);
        ASSERT_EQ(std::holds_alternative<SourceAddress>(source), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::get<SourceAddress>(source).shown, c.shown);
        }
    }
    const auto source =
        std::get<SourceAddress>(parseSourceAddress("https://a:s3cret@h.example/p?key=t0ken"));
    const std::string message = withoutSecrets("failed for a:s3cret with key=t0ken", source);
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    EXPECT_EQ(message.find("t0ken"), std::string::npos) << message;
}

TEST(SourceAddress, HidesAKeyEchoedInAnyCaseOrDecoded) {
    const auto source = std::get<SourceAddress>(
        parseSourceAddress("https://a:S3cret@h.example/p?token=Tok%2Ben%2FKey%3D42XYZ&x=ab"));
    struct Case {
        const char* echoed;
        const char* hidden;
        const char* why;
    };
    const Case cases[] = {
        {"token tok+en/key=42xyz unknown", "42xyz", "decoded and lower-cased"},
        {"TOKEN=TOK%2BEN%2FKEY%3D42XYZ", "42XYZ", "as written, upper-cased"},
        {"user a:s3cret", "s3cret", "the password lower-cased"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string shown = withoutSecrets(c.echoed, source);
        EXPECT_EQ(shown.find(c.hidden), std::string::npos) << shown;
        EXPECT_NE(shown.find("…"), std::string::npos) << shown;
    }
    EXPECT_EQ(withoutSecrets("x=ab and about", source), "x=ab and about")
        << "a value under four characters would blot out words";
}

TEST(SourceAddress, TellsAddressesFromFiles) {
    struct Case {
        const char* text;
        bool address;
    };
    const Case cases[] = {
        {"https://h.example/p.pmtiles", true},
        {"HTTP://h.example/p.pmtiles", true},
        {"ftp://h/p.pmtiles", true},
        {"/media/usb/china.pmtiles", false},
        {"china.pmtiles", false},
        {"./odd://name.pmtiles", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looksLikeAddress(c.text), c.address);
    }
}

}  // namespace
}  // namespace cellspot::regionfetch
