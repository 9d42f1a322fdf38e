#include "core/text_list.h"

#include <gtest/gtest.h>

namespace cellspot {
namespace {

TEST(TextListTest, ListsRoundTripThroughOneText) {
    struct Case {
        std::vector<std::string> texts;
        const char* joined;
    };
    const std::vector<Case> cases = {
        {{}, ""}, {{"GSM"}, "GSM"}, {{"GSM", "LTE", "NR"}, "GSM,LTE,NR"}};
    for (const Case& c : cases) {
        EXPECT_EQ(joinTexts(c.texts, ","), c.joined);
        EXPECT_EQ(splitTexts(c.joined, ","), c.texts) << c.joined;
    }
    EXPECT_EQ(joinTexts({"GSM", "LTE"}, "、"), "GSM、LTE") << "a separator of several bytes";
    EXPECT_EQ(splitTexts("GSM、LTE", "、"), (std::vector<std::string>{"GSM", "LTE"}));
    EXPECT_EQ(splitTexts("GSM,", ","), std::vector<std::string>{"GSM"});
    EXPECT_EQ(splitTexts("GSM,,LTE", ","), (std::vector<std::string>{"GSM", "", "LTE"}));
}

}  // namespace
}  // namespace cellspot
