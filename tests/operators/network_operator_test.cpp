#include "operators/network_operator.h"

#include <gtest/gtest.h>

namespace cellspot::operators {
namespace {

struct LabelCase {
    std::int64_t mcc;
    std::int64_t mnc;
    const char* label;
    const char* windowChoice;
};

TEST(NetworkOperatorTest, LabelsNameTheNetworksOwner) {
    const LabelCase cases[] = {
        {460, 0, "中国移动 (460-00)", "移动"},
        {460, 1, "中国联通 (460-01)", "联通"},
        {460, 11, "中国电信 (460-11)", "电信"},
        {460, 15, "中国广电 (460-15)", ""},
        {454, 12, "中国香港 中国移动香港 (454-12)", ""},
        {455, 1, "中国澳门 澳门电讯 (455-01)", ""},
        {466, 92, "中国台湾 中华电信 (466-92)", ""},
        // A virtual operator shares 440-10 with its host: the host is named.
        {440, 10, "日本 NTTdocomo (440-10)", ""},
        // A three-digit MNC keeps its digits.
        {310, 260, "美国 T-Mobile (310-260)", ""},
        {460, 77, "中国 未知运营商 (460-77)", ""},
        {999, 1, "未知运营商 (999-01)", ""},
    };
    for (const LabelCase& c : cases) {
        const NetworkOperator network = operatorOf(c.mcc, c.mnc);
        EXPECT_EQ(network.label(), c.label) << c.mcc << '-' << c.mnc;
        EXPECT_EQ(network.windowChoice, c.windowChoice) << c.mcc << '-' << c.mnc;
    }
}

TEST(NetworkOperatorTest, UnknownPartsAreEmpty) {
    const NetworkOperator unknown = operatorOf(999, 1);
    EXPECT_TRUE(unknown.country.empty());
    EXPECT_TRUE(unknown.name.empty());
    EXPECT_EQ(unknown.code, "999-01");
    EXPECT_EQ(operatorOf(-1, -1).code, "-1--1") << "out-of-range values are written, not padded";
}

TEST(NetworkOperatorTest, CdmaNetworksAreNamedBySid) {
    EXPECT_EQ(cdmaOperatorOf(460, 13824).label(), "中国电信 (SID 13824)");
    EXPECT_EQ(cdmaOperatorOf(310, 4).label(), "美国 未知运营商 (SID 4)");
}

TEST(NetworkOperatorTest, AWindowChoiceOfAnotherOperatorIsNamed) {
    EXPECT_EQ(choiceMismatch("移动", 460, 1), "所选运营商为移动，MNC 1 属于中国联通");
    EXPECT_EQ(choiceMismatch("联通", 460, 11), "所选运营商为联通，MNC 11 属于中国电信");
    for (const auto& [picked, mcc, mnc] :
         {std::tuple{"移动", 460, 7}, std::tuple{"联通", 460, 6},
          // A CDMA SID in the MNC box belongs to no one.
          std::tuple{"电信", 460, 13824}, std::tuple{"移动", 454, 1},
          std::tuple{"移动", 460, 15}}) {
        EXPECT_EQ(choiceMismatch(picked, mcc, mnc), "") << picked << ' ' << mcc << '-' << mnc;
    }
}

}  // namespace
}  // namespace cellspot::operators
