/*
 * Checks the two sources of doubt about a lookup: query values beyond what a network can use, and
 * results that are old, thinly sampled, estimated or of another operator. Range problems come from
 * outOfRange and are handed to lookupWarnings inside a WarningContext, together with the current
 * time and the picked operator. The tests compare short codes in order, then look at the bilingual
 * texts and the JSON made from them.
 */
#include "celldb/lookup_warnings.h"

#include <gtest/gtest.h>

#include "celldb/identity_range.h"

namespace cellspot::celldb {
namespace {

// The largest value of 48 bits, 281474976710655, far too wide for a 32-bit integer; it must still
// be reported as an MNC and not wrap into range.
constexpr std::int64_t kMaxInt48 = 0xFFFFFFFFFFFF;

// Limits depend on the radio, and without one the widest applies: 2^36 is refused as a cell even
// with no radio given. The picked operator decides what the MNC field means. 13824 with no
// operator passes as a SID, so 70000 is reported as a BID, but with 移动 picked the same 13824 is an
// MNC over 999. The pairs at 2^24 and 2^24-1 pin the limit as inclusive.
TEST(IdentityRangeTest, ValuesNoNetworkUsesAreNamed) {
    struct Case {
        const char* name;
        CellQuery query;
        std::string_view picked;
        std::vector<std::string_view> named;  // the values out of range
    };
    const std::vector<Case> cases = {
        {"an ordinary GSM cell", {460, 0, 4321, 12345}, "", {}},
        {"MCC over 999", {1000, 0, 1, 1}, "", {"MCC"}},
        {"MNC 1000", {460, 1000, 1, 1}, "", {"MNC"}},
        {"MNC of 48 bits", {460, kMaxInt48, 1, 1}, "", {"MNC"}},
        {"LAC 99999999999 is no area of any radio", {460, 0, 99999999999, 1}, "", {"LAC"}},
        {"NR TAC up to 2^24-1", {460, 0, (1 << 24) - 1, 1, "NR"}, "", {}},
        {"NR TAC over 2^24-1", {460, 0, 1 << 24, 1, "NR"}, "", {"TAC"}},
        {"LTE TAC over 65535", {460, 0, 65536, 1, "LTE"}, "", {"TAC"}},
        {"GSM cell over 65535", {460, 0, 1, 65536, "GSM"}, "", {"Cell ID"}},
        {"UMTS cell up to 2^28-1", {460, 0, 1, (1 << 28) - 1, "UMTS"}, "", {}},
        {"LTE ECI over 2^28-1", {460, 0, 1, 1 << 28, "LTE"}, "", {"Cell ID"}},
        {"NR NCI up to 2^36-1", {460, 0, 1, (std::int64_t{1} << 36) - 1, "NR"}, "", {}},
        {"no radio: the widest cell", {460, 0, 1, std::int64_t{1} << 36}, "", {"Cell ID"}},
        {"电信 carries a SID in the MNC box", {460, 20000, 1, 1}, "电信", {}},
        {"a SID over 32767", {460, 40000, 1, 1}, "电信", {"SID"}},
        {"a BID over 65535", {460, 13824, 1, 70000}, "", {"BID"}},
        {"移动 picked: an MNC is an MNC", {460, 13824, 1, 1}, "移动", {"MNC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> named;
        for (const RangeProblem& problem : outOfRange(c.query, c.picked)) {
            named.push_back(problem.name);
        }
        EXPECT_EQ(named, c.named);
    }
    // at(0) throws when nothing is reported, which fails the test instead of reading past the end.
    const RangeProblem mnc = outOfRange({460, 1000, 1, 1}, "").at(0);
    EXPECT_EQ(describeInEnglish(mnc), "MNC 1000 is beyond what any network uses (0 to 999)");
}

// Besides collecting the codes in order, this checks that both texts of a warning are filled in,
// so the table below covers the texts of the codes it reaches.
std::vector<std::string_view> codes(const std::vector<LookupWarning>& warnings) {
    std::vector<std::string_view> names;
    for (const LookupWarning& warning : warnings) {
        EXPECT_FALSE(warning.chinese.empty()) << warning.code;
        EXPECT_FALSE(warning.english.empty()) << warning.code;
        names.push_back(warning.code);
    }
    return names;
}

// Passed in through the context as the current time, so the ages below do not depend on the clock
// of the machine running the tests.
constexpr long long kNow = 1'800'000'000;  // 2027-01-15

// Builds a hit whose position and range stay fixed, leaving age, sample count, data day and the
// sample flag as the things that can raise a warning.
CellHit hitOf(std::int64_t updated, std::int64_t samples, bool sample, std::string dataDay) {
    CellHit hit;
    hit.row = {"GSM", 460, 0, 1, 1, 120.0, 30.0, 1000, samples, 1500000000, updated};
    hit.sample = sample;
    hit.dataDay = std::move(dataDay);
    return hit;
}

TEST(LookupWarningsTest, EachDoubtHasItsCode) {
    AreaEstimate area{{30.0, 120.0}, 2000, 4, {"LTE"}, false};
    AreaEstimate rough{{30.0, 120.0}, 600'000, 2, {"GSM"}, false};
    struct Case {
        const char* name;
        LookupResult result;
        WarningContext context;
        std::vector<std::string_view> codes;
        // Comes last with a default so that most cases can omit it; the operator case sets MNC 1
        // itself.
        CellQuery query{460, 0, 1, 1};
    };
    std::vector<Case> cases;
    cases.push_back({"a fresh well-sampled cell",
                     {{hitOf(kNow - 86400, 50, false, "2027-01-14")}},
                     {kNow},
                     {}});
    cases.push_back(
        {"the sample data", {{hitOf(kNow - 86400, 50, true, "")}}, {kNow}, {"sample_data"}});
    // The cell was last updated 5 * 365 = 1825 days before kNow and the data day is two years
    // back, so both age warnings appear, followed by the one for two samples.
    cases.push_back({"old data, an old cell, two samples",
                     {{hitOf(kNow - 5 * 365 * 86400, 2, false, "2025-01-01")}},
                     {kNow},
                     {"data_old", "cell_old", "few_samples"}});
    cases.push_back({"CMCC asked for, MNC 1 is 联通's",
                     {{hitOf(kNow - 86400, 50, false, "2027-01-14")}},
                     {kNow, "移动"},
                     {"operator_mismatch"},
                     {460, 1, 1, 1}});
    LookupResult estimated;
    estimated.area = area;
    estimated.areas = {area};
    cases.push_back({"an area estimate", estimated, {kNow}, {"area_estimate"}});
    // Neither a cell nor an accepted area is set here, just the rough one with its 600 km radius,
    // and that has to give its own code.
    LookupResult refused;
    refused.rough = {rough};
    cases.push_back({"a refused estimate", refused, {kNow}, {"rough_estimate"}});
    // The result is empty and the query is the ordinary default, so the warning can come from
    // nothing but the range problem in the context.
    cases.push_back(
        {"a value out of range", {}, {kNow, "", {{"MNC", 1000, 999}}}, {"value_out_of_range"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codes(lookupWarnings(c.query, c.result, c.context)), c.codes);
    }
}

// An empty list must still become a JSON array, since a default nlohmann::json value would be
// null.
TEST(LookupWarningsTest, JsonCarriesCodeAndBothTexts) {
    WarningContext context{kNow, "", {{"MNC", 1000, 999}}};
    const nlohmann::json json =
        warningsToJson(lookupWarnings({460, 1000, 1, 1}, LookupResult{}, context));
    ASSERT_EQ(json.size(), 1U);
    EXPECT_EQ(json[0]["code"], "value_out_of_range");
    EXPECT_EQ(json[0]["en"], "MNC 1000 is beyond what any network uses (0 to 999)");
    EXPECT_NE(json[0]["zh"].get<std::string>().find("超出"), std::string::npos);
    EXPECT_TRUE(warningsToJson({}).is_array());
}

}  // namespace
}  // namespace cellspot::celldb
