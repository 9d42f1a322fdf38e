#include "net/secret_text.h"

#include "net/answer_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cellspot::net {
namespace {

TEST(Secrets, HiddenWhereTheyStandWholeNeverInsideWords) {
    struct Case {
        std::string token;
        std::string source;
        std::string text;
        std::string shown;
    };
    const std::string mirror = "https://mirror.example/ocid/downloads";
    const std::vector<Case> cases = {
        {"a", mirror, "the download service sent a file", "the download service sent … file"},
        {"a", mirror, "token=a&type=mcc", "token=…&type=mcc"},
        {"pk.1f2e", mirror, "\"Invalid token pk.1f2e.\"", "\"Invalid token ….\""},
        {"pk.1f2e", mirror, "pk.1f2eab is another one", "pk.1f2eab is another one"},
        {"pk.1f2e", mirror, "xpk.1f2e_", "xpk.1f2e_"},
        {"t/k+n", mirror, "token=t%2Fk%2Bn&type", "token=…&type"},  // as escaped in a URL
        {"t/k+n", mirror, "bad token t/k+n", "bad token …"},
        {"tok", "https://me:pa%2F55@mirror.example/d", "https://me:pa%2F55@mirror.example/d",
         "https://…@mirror.example/d"},
        {"tok", "https://me:pa%2F55@mirror.example/d", "password pa/55 refused",
         "password … refused"},
        {"tok", mirror, "tok tok", "… …"},
        {"Tok+En/Secret=42XYZ", mirror, "token tok+en/secret=42xyz unknown",
         "token … unknown"},  // echoed lower-cased
        {"Tok+En/Secret=42XYZ", mirror, "TOKEN=TOK%2BEN%2FSECRET%3D42XYZ&type",
         "TOKEN=…&type"},  // escaped, upper-cased
        {"pk.1f2e", mirror, "PK.1F2E is unknown", "… is unknown"},
        {"", mirror, "nothing to hide", "nothing to hide"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.token + " in " + test.text);
        EXPECT_EQ(Secrets(test.token, test.source).hiddenIn(test.text), test.shown);
    }
}

TEST(Secrets, AnAddressIsShownWithoutItsUserInformation) {
    EXPECT_EQ(withoutUserInfo("https://u:p@host:8080/a?b=c@d"), "https://…@host:8080/a?b=c@d");
    EXPECT_EQ(withoutUserInfo("https://u:p@x@host/"), "https://…@host/");
    EXPECT_EQ(withoutUserInfo("https://host/a@b"), "https://host/a@b");
    EXPECT_EQ(withoutUserInfo("http://host"), "http://host");
}

TEST(Secrets, AQuotedAnswerCutJustAfterASecretStillHidesIt) {
    // "tok3n-x" is a longer word and stays; cut to "tok3n" it is the secret standing whole.
    for (const std::size_t padding : {194U, 195U, 196U}) {
        SCOPED_TRACE(padding);
        const std::string body = std::string(padding, 'C') + " tok3n-x and more text after it";
        const std::string told = describeAnswerBody(body, "text/plain", "tok3n");
        const auto at = told.find("tok3n");
        EXPECT_TRUE(at == std::string::npos || told.compare(at, 6, "tok3n-") == 0) << told;
    }
}

}  // namespace
}  // namespace cellspot::net
