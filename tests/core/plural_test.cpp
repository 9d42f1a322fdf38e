/*
 * Checks that a count is written in plain digits before its noun, with the singular for 1 alone,
 * so -1 is plural. Without a third argument the plural is the noun plus "s"; "entries" has to be
 * given.
 */
#include "core/plural.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cellspot {
namespace {

TEST(PluralTest, OneIsSingularEveryOtherCountPlural) {
    struct Case {
        std::int64_t count;
        std::string cell;
        std::string entry;
    };
    const std::vector<Case> cases = {
        {0, "0 cells", "0 entries"},
        {1, "1 cell", "1 entry"},
        {2, "2 cells", "2 entries"},
        {-1, "-1 cells", "-1 entries"},
        {1'000'000, "1000000 cells", "1000000 entries"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.count);
        EXPECT_EQ(counted(test.count, "cell"), test.cell);
        EXPECT_EQ(counted(test.count, "entry", "entries"), test.entry);
    }
}

}  // namespace
}  // namespace cellspot
