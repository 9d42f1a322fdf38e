#include "net/answer_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/answer_status.h"

namespace cellspot::net {
namespace {

TEST(AnswerHeaders, AreReadInAnyCaseAndClearedByTheNextAnswer) {
    AnswerHeaders headers;
    EXPECT_FALSE(readHeaderLine("ETag: \"v1\"\r\n", headers));
    EXPECT_FALSE(readHeaderLine("last-MODIFIED:\tMon, 14 Dec 2026 10:00:00 GMT \r\n", headers));
    EXPECT_FALSE(readHeaderLine("Content-Range: bytes 10-19/100\r\n", headers));
    EXPECT_FALSE(readHeaderLine("content-length: 10\r\n", headers));
    EXPECT_FALSE(readHeaderLine("Retry-After: 120\r\n", headers));
    EXPECT_FALSE(readHeaderLine("Content-Type: application/octet-stream\r\n", headers));
    EXPECT_EQ(headers.etag, "\"v1\"");
    EXPECT_EQ(headers.lastModified, "Mon, 14 Dec 2026 10:00:00 GMT");
    ASSERT_TRUE(headers.contentRange.has_value());
    EXPECT_EQ(headers.contentRange->first, 10U);
    EXPECT_EQ(headers.contentRange->last, 19U);
    EXPECT_EQ(headers.contentRange->total, 100U);
    EXPECT_EQ(headers.contentLength, 10U);
    EXPECT_EQ(headers.retryAfter, "120");
    EXPECT_EQ(headers.contentType, "application/octet-stream");

    EXPECT_TRUE(readHeaderLine("HTTP/1.1 302 Found\r\n", headers));
    EXPECT_TRUE(headers.etag.empty());
    EXPECT_FALSE(headers.contentRange.has_value());
    EXPECT_FALSE(headers.contentLength.has_value());
    EXPECT_TRUE(headers.retryAfter.empty());
}

TEST(AnswerHeaders, AContentRangeIsReadOnlyWhole) {
    struct Case {
        std::string value;
        bool read;
        std::optional<std::uint64_t> total;
    };
    const std::vector<Case> cases = {
        {"bytes 0-0/1", true, 1},    {"bytes 5-9/*", true, std::nullopt},
        {"bytes 9-5/10", false, {}}, {"items 0-9/10", false, {}},
        {"bytes 0-9", false, {}},    {"bytes -9/10", false, {}},
        {"bytes 0-x/10", false, {}}, {"bytes 0-99999999999999999999/1", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto range = parseContentRange(c.value);
        ASSERT_EQ(range.has_value(), c.read);
        if (range) {
            EXPECT_EQ(range->total, c.total);
        }
    }
}

TEST(AnswerStatus, NamesWhatEachStatusSays) {
    struct Case {
        long status;
        AnswerStatus kind;
    };
    const std::vector<Case> cases = {
        {0, AnswerStatus::None},          {200, AnswerStatus::WholeFile},
        {206, AnswerStatus::PartOfFile},  {301, AnswerStatus::Redirect},
        {308, AnswerStatus::Redirect},    {401, AnswerStatus::Refused},
        {403, AnswerStatus::Refused},     {404, AnswerStatus::Missing},
        {410, AnswerStatus::Missing},     {416, AnswerStatus::BeyondEnd},
        {429, AnswerStatus::TooMany},     {500, AnswerStatus::ServerError},
        {503, AnswerStatus::ServerError}, {600, AnswerStatus::ServerError},
        {204, AnswerStatus::Other},       {400, AnswerStatus::Other},
        {418, AnswerStatus::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(answerStatus(c.status), c.kind);
    }
}

}  // namespace
}  // namespace cellspot::net
