// The map service's pages as drawn from a lookup's answer, read as HTML.
#include "service/map_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cellspot::service {
namespace {

constexpr const char* kCdmaAdvice =
    "电信的 CDMA 基站请在 MNC、LAC、Cell ID 三栏分别填 SID、NID、BID";

Page missPage(std::int64_t mnc, const std::u16string& picked) {
    const MapRequest request{{celldb::kChinaMcc, mnc, 1, 1001}, picked};
    return lookupPage(request, {}, {}, {});
}

TEST(MapPageTest, ATelecomMissWithAnOperatorsMncExplainsHowCdmaCellsAreTyped) {
    struct Case {
        const char* name;
        std::int64_t mnc;
        std::u16string picked;
        bool advice;
        std::vector<std::string> seen;
        std::vector<std::string> unseen;
    };
    const std::vector<Case> cases = {
        {"电信 with MNC 3", 3, u"电信", true, {"电信的 LTE 基站 MNC 为 11"}, {}},
        {"电信 with MNC 11", 11, u"电信", true, {}, {}},
        {"an unknown SID is named as a SID",
         14000,
         u"电信",
         false,
         {"中国电信 (SID 14000)", "<th>SID</th><td>14000</td>", "<th>NID</th>", "<th>BID</th>"},
         {"未知运营商", "<th>MNC</th>"}},
        {"移动 with MNC 0", 0, u"移动", false, {"中国移动 (460-00)"}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Page page = missPage(test.mnc, test.picked);
        EXPECT_EQ(page.status, 404);
        EXPECT_EQ(page.html.find(kCdmaAdvice) != std::string::npos, test.advice) << page.html;
        for (const std::string& text : test.seen) {
            EXPECT_NE(page.html.find(text), std::string::npos) << text << " in\n" << page.html;
        }
        for (const std::string& text : test.unseen) {
            EXPECT_EQ(page.html.find(text), std::string::npos) << text << " in\n" << page.html;
        }
    }
}

}  // namespace
}  // namespace cellspot::service
