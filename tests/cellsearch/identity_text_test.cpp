/*
 * Checks how free text is read as a cell identity. A long table runs differently written texts
 * through readIdentityText and compares the number of readings and the values of the likeliest,
 * which comes first. Other tests pin the full order of ambiguous readings, the reasons given when
 * nothing can be read, and the split between identities and place names. No database is involved:
 * a reading says what the numbers could mean, not whether such a cell exists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellsearch/identity_text.h"

namespace cellspot::cellsearch {
namespace {

// A short name that keeps the table rows below narrow; it marks a value the text leaves open.
constexpr std::int64_t kAny = kAnyValue;

// One row of the table: the text, what is expected of its likeliest reading, and how many readings
// there are in total. The fields are filled by position, so a new one in the middle would shift
// the rows.
struct Shape {
    const char* text;
    const char* first;  // the likeliest reading's summary
    std::size_t readings;
    // The likeliest reading's values.
    const char* radio;
    // Read as 460 where the text names no country, so unlike the other numbers it is not left open
    // in the rows below.
    std::int64_t mcc;
    // For CDMA the three numbers reuse these fields: the SID stands in mnc, the NID in area and
    // the BID in cell.
    std::int64_t mnc;
    std::int64_t area;
    std::int64_t cell;
};

// A full key names no radio, so radio stays empty in these rows. The eNB and sector are offered in
// brackets as what the cell would be if it were LTE; for a small cell ID such as 12345 the summary
// has no such part.
constexpr const char* kFullKey =
    "MCC 460, MNC 00, LAC/TAC 22547, cell ID 123456789 (LTE: eNB 482253, sector 21)";
constexpr const char* kEci = "LTE ECI 0x75BCD15 = eNB 482253, sector 21";
// The same identity as kEci: 482253 * 256 + 21 = 123456789. A summary repeats the number in the
// notation it was typed in, hence two constants for one value.
constexpr const char* kEciDecimal = "LTE ECI 123456789 = eNB 482253, sector 21";
constexpr const char* kCdma = "CDMA SID 13824, NID 1, BID 3456";
// With the default 24 bits for the gNB, the last 12 bits are the cell: 0x123456 is 1193046 and
// 0x789 is 1929.
constexpr const char* kNci = "NR NCI 0x123456789 = gNB 1193046, cell 1929";

// Shapes people copy from phone apps, tower sites and spreadsheets.
const std::vector<Shape> kShapes = {
    {"460-00-22547-123456789", kFullKey, 1, "", 460, 0, 22547, 123456789},
    {"460,00,22547,123456789", kFullKey, 1, "", 460, 0, 22547, 123456789},
    {"460:00:22547:123456789", kFullKey, 1, "", 460, 0, 22547, 123456789},
    {"460/00/22547/123456789", kFullKey, 1, "", 460, 0, 22547, 123456789},
    {"460 00 22547 123456789", kFullKey, 1, "", 460, 0, 22547, 123456789},
    {"  460 - 00 - 22547 - 123456789  ", kFullKey, 1, "", 460, 0, 22547, 123456789},
    {"460，00，22547，123456789", kFullKey, 1, "", 460, 0, 22547, 123456789},
    {"46000 22547 123456789", kFullKey, 1, "", 460, 0, 22547, 123456789},
    {"46000-22547-123456789", kFullKey, 1, "", 460, 0, 22547, 123456789},
    {"460-01-0x5813-0x75BCD15",
     "MCC 460, MNC 01, LAC/TAC 22547, cell ID 0x75BCD15 (LTE: eNB 482253, sector 21)", 1, "", 460,
     1, 22547, 123456789},
    {"11-22547-123456789",
     "MCC 460, MNC 11, LAC/TAC 22547, cell ID 123456789 (LTE: eNB 482253, sector 21)", 1, "", 460,
     11, 22547, 123456789},
    {"0-22547-12345", "MCC 460, MNC 00, LAC/TAC 22547, cell ID 12345", 1, "", 460, 0, 22547, 12345},
    {"00 22547 12345", "MCC 460, MNC 00, LAC/TAC 22547, cell ID 12345", 1, "", 460, 0, 22547,
     12345},
    {"454-00-1234-5678", "MCC 454, MNC 00, LAC/TAC 1234, cell ID 5678", 1, "", 454, 0, 1234, 5678},
    {"mcc 460 mnc 1 lac 22547 ci 12345", "MCC 460, MNC 01, LAC/TAC 22547, cell ID 12345", 1, "",
     460, 1, 22547, 12345},
    // An ECI alone is also a UMTS cell identity (RNC and cell).
    {"0x75BCD15", kEci, 2, "LTE", 460, kAny, kAny, 123456789},
    {"0X75bcd15", kEci, 2, "LTE", 460, kAny, kAny, 123456789},
    {"75BCD15", kEci, 2, "LTE", 460, kAny, kAny, 123456789},
    {"123456789", kEciDecimal, 2, "LTE", 460, kAny, kAny, 123456789},
    {"eci=0x75BCD15", kEci, 1, "LTE", 460, kAny, kAny, 123456789},
    {"4G 123456789", kEciDecimal, 1, "LTE", 460, kAny, kAny, 123456789},
    {"46000 0x75BCD15", "460-00 LTE ECI 0x75BCD15 = eNB 482253, sector 21", 2, "LTE", 460, 0, kAny,
     123456789},
    {"460-00-0x75BCD15", "460-00 LTE ECI 0x75BCD15 = eNB 482253, sector 21", 2, "LTE", 460, 0, kAny,
     123456789},
    // eNB and sector.
    {"482253-21", kEciDecimal, 1, "LTE", 460, kAny, kAny, 123456789},
    {"482253/21", kEciDecimal, 1, "LTE", 460, kAny, kAny, 123456789},
    {"482253 21", kEciDecimal, 1, "LTE", 460, kAny, kAny, 123456789},
    {"eNB 482253 sector 21", kEciDecimal, 1, "LTE", 460, kAny, kAny, 123456789},
    {"46011 22547 482253 21", "460-11 LTE TAC 22547, ECI 123456789 = eNB 482253, sector 21", 1,
     "LTE", 460, 11, 22547, 123456789},
    {"460-11-22547-482253-21", "460-11 LTE TAC 22547, ECI 123456789 = eNB 482253, sector 21", 1,
     "LTE", 460, 11, 22547, 123456789},
    {"tac 22547 eci 123456789", "LTE TAC 22547, ECI 123456789 = eNB 482253, sector 21", 1, "LTE",
     460, kAny, 22547, 123456789},
    // Small enough for an eNB and sector, a GSM cell in its LAC and an ECI in its TAC.
    {"22547-21", "LTE ECI 5772053 = eNB 22547, sector 21", 3, "LTE", 460, kAny, kAny, 5772053},
    // An ECI that is also a GSM cell ID: both, GSM first.
    {"22547-12345", "GSM LAC 22547, cell ID 12345", 2, "GSM", 460, kAny, 22547, 12345},
    {"0x5813 0x3039", "GSM LAC 22547, cell ID 0x3039", 2, "GSM", 460, kAny, 22547, 12345},
    {"GSM 22547 12345", "GSM LAC 22547, cell ID 12345", 1, "GSM", 460, kAny, 22547, 12345},
    {"UMTS 0x75BCD15", "UMTS cell ID 0x75BCD15 = RNC 1883, cell 52501", 1, "UMTS", 460, kAny, kAny,
     123456789},
    // NR.
    {"0x123456789", kNci, 1, "NR", 460, kAny, kAny, 4886718345},
    {"nci 0x123456789", kNci, 1, "NR", 460, kAny, kAny, 4886718345},
    {"5G 4886718345", "NR NCI 4886718345 = gNB 1193046, cell 1929", 1, "NR", 460, kAny, kAny,
     4886718345},
    {"gnb 1193046 cell 1929", "NR NCI 4886718345 = gNB 1193046, cell 1929", 1, "NR", 460, kAny,
     kAny, 4886718345},
    // CDMA.
    {"13824-1-3456", kCdma, 1, "CDMA", 460, 13824, 1, 3456},
    {"sid 13824 nid 1 bid 3456", kCdma, 1, "CDMA", 460, 13824, 1, 3456},
    {"SID:13824,NID:1,BID:3456", kCdma, 1, "CDMA", 460, 13824, 1, 3456},
    {"14335/0/0xFFFF", "CDMA SID 14335, NID 0, BID 65535", 1, "CDMA", 460, 14335, 0, 65535},
};

// The counts show how the numbers narrow the readings. 482253-21 has one, as 482253 is too large
// for an area of 16 bits, but 22547-21 has three. 0x123456789 exceeds 2^28-1, which leaves NR
// alone. Naming a radio narrows too: 22547 12345 with GSM in front has one reading where
// 22547-12345 has two. 75BCD15 is taken as hexadecimal for its letters, while bare 123456789 is
// decimal. 46000 splits into 460 and 00, and a leading 11 is an MNC of country 460.
TEST(IdentityTextTest, ReadsEveryShape) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.text);
        const IdentityText read = readIdentityText(shape.text);
        EXPECT_EQ(read.problem, "");
        // An assertion and not an expectation, because front() on an empty list is undefined.
        ASSERT_EQ(read.readings.size(), shape.readings);
        const Reading& first = read.readings.front();
        EXPECT_EQ(first.summary, shape.first);
        EXPECT_EQ(first.radio, shape.radio);
        EXPECT_EQ(first.mcc, shape.mcc);
        EXPECT_EQ(first.mnc, shape.mnc);
        EXPECT_EQ(first.area, shape.area);
        EXPECT_EQ(first.cell, shape.cell);
    }
}

// The order is part of the result, likeliest first. 22547-21 starts with eNB and sector, since 21
// fits the 8 bits of a sector; in 22547-12345 the second number does not, so that reading drops
// out and GSM leads. 0x75BCD15 is also UMTS: 123456789 = 1883 * 65536 + 52501. For the small 12345
// no UMTS reading is listed.
TEST(IdentityTextTest, ListsEveryReadingOfAnAmbiguousText) {
    struct Case {
        const char* text;
        std::vector<std::string> summaries;
    };
    const std::vector<Case> cases = {
        {"22547-12345",
         {"GSM LAC 22547, cell ID 12345", "LTE TAC 22547, ECI 12345 = eNB 48, sector 57"}},
        {"0x75BCD15",
         {"LTE ECI 0x75BCD15 = eNB 482253, sector 21",
          "UMTS cell ID 0x75BCD15 = RNC 1883, cell 52501"}},
        {"22547-21",
         {"LTE ECI 5772053 = eNB 22547, sector 21", "GSM LAC 22547, cell ID 21",
          "LTE TAC 22547, ECI 21 = eNB 0, sector 21"}},
        {"12345", {"GSM cell ID 12345", "LTE ECI 12345 = eNB 48, sector 57"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> summaries;
        for (const Reading& reading : readIdentityText(c.text).readings) {
            summaries.push_back(reading.summary);
        }
        EXPECT_EQ(summaries, c.summaries);
    }
}

// A text that cannot be read gives no readings and a reason that quotes the part at fault. Some
// fail at a single word, such as 0x without digits. Others fail on how the numbers fit together:
// in 46000-1-2-3-4 the first is taken as the network code and four are left over. Named values are
// held to their names, so a SID and NID without a BID are refused, not guessed at.
TEST(IdentityTextTest, SaysWhatItCouldNotRead) {
    struct Case {
        const char* text;
        // Compared as a prefix, so the rest of a longer message can be reworded without touching
        // this table.
        const char* problemStart;
    };
    const std::vector<Case> cases = {
        {"460-00-22547-abcxyz", "cannot read “abcxyz”"},
        {"0x", "cannot read “0x”"},
        {"99999999999999", "cannot read “99999999999999”"},  // longer than any identity
        {"1-2-3-4-5-6", "6 numbers; a cell identity has at most four"},
        {"12345-1-2", "three numbers whose first, 12345, is neither an MNC"},
        {"123-456-789-1000", "four numbers whose first, 123, is not a country code"},
        {"46000-1-2-3-4", "after the network code 460-00 come 4 numbers"},
        {"lte tac 5 eci", "the text ends with a name that has no number after it"},
        {"sid 13824 nid 1", "a CDMA cell needs all three of SID, NID and BID"},
        {"eNB 482253", "an eNB or gNB needs its sector or cell as well"},
        {"mcc 460 22547", "the number 22547 has no name before it while others do"},
        {"GSM 123456789", "the numbers cannot be a GSM cell identity"},
        {"lac 1 mnc ci 5", "“ci” follows a name that has no number after it"},
        {"mcc 460 mnc 0", "no cell identity"},
        {"5G", "no number in the text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IdentityText read = readIdentityText(c.text);
        EXPECT_TRUE(read.readings.empty());
        EXPECT_TRUE(read.problem.starts_with(c.problemStart)) << read.problem;
    }
}

// Hangzhou and the Chinese names contain no digit, which is enough to tell them from an identity.
// They must also give no readings when passed to the reader anyway.
TEST(IdentityTextTest, TextWithoutDigitsIsLeftForPlaceNames) {
    for (const char* text : {"杭州市", "浙江省 杭州市", "Hangzhou"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(looksLikeIdentity(text));
        const IdentityText read = readIdentityText(text);
        EXPECT_TRUE(read.readings.empty());
    }
    EXPECT_TRUE(looksLikeIdentity("460-00-1-2"));
}

// The second argument is the gNB length in bits. With 28 of 36 bits the cell keeps 8: 0x1234567 is
// 19088743 and 0x89 is 137, where the default length gives 1193046 and 1929 for the same NCI.
TEST(IdentityTextTest, NrCellsSplitWithTheOperatorsGnbBits) {
    const IdentityText read = readIdentityText("nci 0x123456789", 28);
    ASSERT_EQ(read.readings.size(), 1U);
    EXPECT_EQ(read.readings[0].summary, "NR NCI 0x123456789 = gNB 19088743, cell 137");
}

}  // namespace
}  // namespace cellspot::cellsearch
