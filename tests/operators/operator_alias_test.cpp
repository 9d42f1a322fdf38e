#include "operators/operator_alias.h"

#include <gtest/gtest.h>

namespace cellspot::operators {
namespace {

TEST(OperatorAliasTest, CommonNamesAreTheWindowsChoices) {
    struct Case {
        const char* text;
        std::optional<std::string> choice;
    };
    const std::vector<Case> cases = {
        {"移动", "移动"},           {"中国移动", "移动"},       {"CMCC", "移动"},
        {" china mobile ", "移动"}, {"联通", "联通"},           {"CUCC", "联通"},
        {"China Unicom", "联通"},   {"中国联通", "联通"},       {"ctcc", "电信"},
        {"China Telecom", "电信"},  {"中国电信", "电信"},       {"xyz", std::nullopt},
        {"", std::nullopt},         {"中国铁通", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(operatorChoice(c.text), c.choice);
    }
}

}  // namespace
}  // namespace cellspot::operators
