/*
 * Checks acceptsGzip() against a table of Accept-Encoding values, each row holding the header, the
 * verdict expected and the reason for it. One loop runs the whole table, so a new case is a new
 * row.
 */
#include "web/accept_encoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace cellspot::web {
namespace {

TEST(AcceptEncodingTest, GzipIsSentOnlyWhereTheClientTakesIt) {
    struct Case {
        const char* header;
        bool gzip;
        const char* why;
    };
    // The refusal by name stands after the wildcard in one row and before it in another, so
    // reading only the first or only the last match fails one.
    const std::vector<Case> cases = {
        {"", false, "no header: plain bytes"},
        {"gzip", true, "named"},
        {"GZip", true, "codings are case-insensitive"},
        {"x-gzip", true, "the old alias"},
        {"gzip, deflate, br", true, "as browsers send it"},
        {"br;q=1.0, gzip;q=0.8, *;q=0.1", true, "weighted"},
        {"gzip ; q=0.001", true, "the smallest weight above zero, with spaces"},
        {"gzip;q=0", false, "refused by name"},
        {"gzip;q=0.000", false, "refused with decimals"},
        {"*;q=1, gzip;q=0", false, "refused by name beats the wildcard"},
        {"gzip;q=0, *", false, "refused by name before the wildcard"},
        {"*", true, "the wildcard"},
        {"*;q=0", false, "the wildcard refused"},
        {"deflate, br", false, "other codings only"},
        {"identity", false, "plain asked for"},
        {"gzip;q=2", false, "a weight above 1 is no weight"},
        {"gzip;q=", false, "an empty weight"},
        {"gzip;level=9", false, "a parameter that is no weight"},
        {"gzipx, xgzip", false, "neither is gzip"},
        {"deflate, gzip", true, "two headers joined"},
    };
    for (const Case& c : cases) {
        // All rows share one expectation, so the trace tells which of them failed.
        SCOPED_TRACE(std::string(c.why) + ": \"" + c.header + "\"");
        EXPECT_EQ(acceptsGzip(c.header), c.gzip);
    }
}

}  // namespace
}  // namespace cellspot::web
