/*
 * Checks how a cell identity is cut into a station number and a local cell number, and how the
 * length of the gNB part is chosen. The same cases go through splitNrCell and the more general
 * splitStation, which must agree on the station. Further tests follow the split into the lookup
 * JSON and read the length from an environment variable.
 */
#include "celldb/station_split.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "celldb/cell_row.h"
#include "celldb/lookup_json.h"

namespace cellspot::celldb {
namespace {

// An NCI has 36 bits, and the cell gets what the gNB leaves: 24 bits leave 12, 22 leave 14 and 32
// leave 4. So 0x12345 << 14 | 0x3FFF splits with 22 bits into 0x12345 and 16383. The zero and
// all-ones cases cover both ends.
TEST(StationSplitTest, NrIdentitiesSplitIntoGnbAndCell) {
    struct Case {
        std::int64_t nci;
        int gnbBits;
        std::int64_t gnb;
        std::int64_t cell;
    };
    const std::vector<Case> cases = {
        {0, 24, 0, 0},
        {(std::int64_t{0x12345} << 12) | 0x3, 24, 0x12345, 3},  // 24-bit gNB, 12-bit cell
        {(std::int64_t{1} << 36) - 1, 24, (1 << 24) - 1, (1 << 12) - 1},
        {(std::int64_t{0x12345} << 14) | 0x3FFF, 22, 0x12345, 0x3FFF},
        {(std::int64_t{0xABCDEF01} << 4) | 0xF, 32, 0xABCDEF01, 0xF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nci) + " with " + std::to_string(c.gnbBits) + " bits");
        const NrSplit split = splitNrCell(c.nci, c.gnbBits);
        EXPECT_EQ(split.gnb, c.gnb);
        EXPECT_EQ(split.cell, c.cell);
        const auto station = splitStation("NR", c.nci, c.gnbBits);
        ASSERT_TRUE(station.has_value());
        EXPECT_EQ(station->stationName, "gNB");
        EXPECT_EQ(station->station, c.gnb);
    }
    EXPECT_EQ(splitStation("LTE", 123456 * 256 + 2, 24)->station, 123456);
    EXPECT_EQ(splitStation("LTE", 123456 * 256 + 2, 24)->local, 2);
    // GSM identities hold no station number, so the answer is empty and not a station 0.
    EXPECT_FALSE(splitStation("GSM", 5, 24).has_value());
}

// The length used is written next to the two parts, since the same NCI gives other numbers with
// another length.
TEST(StationSplitTest, JsonCarriesTheNrSplit) {
    LookupResult result;
    result.cells.push_back({{"NR", 460, 0, 1, (std::int64_t{0x12345} << 12) | 7}, "x.csv"});
    const nlohmann::json json = lookupToJson({460, 0, 1, 0}, result, 24);
    EXPECT_EQ(json["cells"][0]["gnb"], 0x12345);
    EXPECT_EQ(json["cells"][0]["gnb_cell"], 7);
    EXPECT_EQ(json["cells"][0]["gnb_bits"], 24);
}

// 22 and 32 are the accepted ends. An empty value counts as unset and gives the default, while a
// number outside the range or with trailing text is refused, with no fallback to the default.
TEST(StationSplitTest, GnbBitsSettingIsCheckedNotIgnored) {
    struct Case {
        const char* value;
        std::optional<int> bits;  // nullopt: refused with a reason
    };
    const std::vector<Case> cases = {
        {"", kDefaultGnbBits}, {"22", 22},           {"32", 32},
        {"21", std::nullopt},  {"33", std::nullopt}, {"2x", std::nullopt},
        {"-24", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv(kGnbBitsVariable, c.value, 1);
        const GnbBitsSetting setting = gnbBitsFromEnvironment();
        if (c.bits) {
            ASSERT_TRUE(std::holds_alternative<int>(setting));
            EXPECT_EQ(std::get<int>(setting), *c.bits);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(setting));
            // The reason has to contain the variable's name, so that whoever reads it knows which
            // setting to correct.
            EXPECT_NE(std::get<std::string>(setting).find(kGnbBitsVariable), std::string::npos);
        }
    }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv(kGnbBitsVariable);
}

}  // namespace
}  // namespace cellspot::celldb
