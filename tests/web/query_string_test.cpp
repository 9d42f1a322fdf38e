/*
 * Runs parseQuery over a table of raw queries and compares whole maps, so a lost or extra
 * parameter fails too.
 */
#include "web/query_string.h"

#include <gtest/gtest.h>

namespace cellspot::web {
namespace {

TEST(QueryStringTest, DecodesParametersAndKeepsWhatIsMalformed) {
    struct Case {
        const char* query;
        std::map<std::string, std::string, std::less<>> parameters;
    };
    // For a repeated name the first value wins, and a percent sign without two hex digits stays as
    // written.
    const std::vector<Case> cases = {
        {"", {}},
        {"mnc=0&lac=4321", {{"mnc", "0"}, {"lac", "4321"}}},
        {"operator=%E8%81%94%E9%80%9A&x=a+b", {{"operator", "联通"}, {"x", "a b"}}},
        {"a=1&a=2", {{"a", "1"}}},
        {"flag&&=v&b=", {{"flag", ""}, {"", "v"}, {"b", ""}}},
        {"bad=%G1%2&end=%", {{"bad", "%G1%2"}, {"end", "%"}}},
        {"nul=%00x", {{"nul", std::string("\0x", 2)}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseQuery(c.query), c.parameters) << c.query;
    }
}

}  // namespace
}  // namespace cellspot::web
