/*
 * Looks up identities in the bundled sample database and checks the hits, the per-radio area
 * estimates that replace a missing hit, the labels chosen for an identity and the JSON built from
 * a result. The sample's own cells are the expected values, so changing the sample data means
 * changing the numbers here. The last test needs no database: it covers parseIdentity, which turns
 * typed text into the number a query takes.
 */
#include "celldb/cell_lookup.h"

#include <gtest/gtest.h>

#include "celldb/lookup_json.h"

namespace cellspot::celldb {
namespace {

class SampleLookupTest : public testing::Test {
  protected:
    CellDatabase database = CellDatabase::sample();
    // Declared after database because it is built from it; the other order would hand it a member
    // not yet initialised.
    CellLookup lookup{database};
};

TEST_F(SampleLookupTest, SearchesEveryRadioAndShowsEveryHit) {
    const LookupResult result = lookup.find({460, 0, 4321, 12345});
    ASSERT_EQ(result.cells.size(), 2U);
    EXPECT_EQ(result.cells[0].row.radio, "GSM");
    EXPECT_EQ(result.cells[1].row.radio, "UMTS");
    EXPECT_TRUE(result.cells[0].sample);
    EXPECT_FALSE(result.area.has_value());
}

TEST_F(SampleLookupTest, UnknownCellOfAKnownAreaGivesAnAreaEstimate) {
    const LookupResult result = lookup.find({460, 0, 4321, 99999});
    EXPECT_TRUE(result.cells.empty());
    ASSERT_TRUE(result.area.has_value());
    // Area 4321 holds seven GSM cells and one UMTS cell. The estimate with the most cells leads
    // the list and is also the one given as result.area.
    EXPECT_EQ(result.area->cellCount, 7) << "the GSM cells, the most of the area's radios";
    EXPECT_TRUE(result.area->sample);
    EXPECT_GT(result.area->spreadMetres, 100.0);
    EXPECT_LT(result.area->spreadMetres, 20000.0);
    EXPECT_NEAR(result.area->centre.lat, 30.27, 0.05);
    EXPECT_EQ(result.area->radios, (std::vector<std::string>{"GSM"}));
    ASSERT_EQ(result.areas.size(), 2U) << "one estimate per radio";
    EXPECT_EQ(result.areas[1].radios, (std::vector<std::string>{"UMTS"}));
    EXPECT_EQ(result.areas[1].cellCount, 1);

    const nlohmann::json json = lookupToJson({460, 0, 4321, 99999}, result);
    EXPECT_FALSE(json["found"].get<bool>());
    EXPECT_TRUE(json["area_estimate"]["note"].get<std::string>().find("not the cell") !=
                std::string::npos);
}

TEST_F(SampleLookupTest, UnknownAreaGivesNothing) {
    const LookupResult result = lookup.find({460, 0, 1, 1});
    EXPECT_TRUE(result.cells.empty());
    EXPECT_FALSE(result.area.has_value());
    EXPECT_TRUE(lookup.find({262, 0, 4321, 12345}).cells.empty()) << "the MCC is part of the key";
}

TEST_F(SampleLookupTest, TelecomCdmaCellsAreSidNidBid) {
    // Here 13824 takes the place of the MNC, 1 that of the area and 1001 that of the cell. The
    // labels follow the radio of the hit, so this CDMA hit changes all three names.
    const LookupResult result = lookup.find({460, 13824, 1, 1001});
    ASSERT_EQ(result.cells.size(), 1U);
    EXPECT_EQ(result.cells[0].row.radio, "CDMA");
    const IdentityLabels labels = labelsFor(result);
    EXPECT_EQ(labels.mnc, "SID");
    EXPECT_EQ(labels.area, "NID");
    EXPECT_EQ(labels.cell, "BID");
    EXPECT_EQ(labelsFor(lookup.find({460, 0, 4321, 12345})).cell, "Cell ID")
        << "an LTE or GSM hit is named MNC, LAC and Cell ID whichever operator was picked";
}

TEST_F(SampleLookupTest, LteHitsCarryTheENodeBSplit) {
    // An LTE cell number is the eNodeB times 256 plus the sector: 123456 * 256 + 2 = 31604738,
    // which splits back into 123456 and 2. The sector fills the low eight bits, so 255 is the last
    // of eNodeB 0 and 256 starts eNodeB 1.
    const LookupResult result = lookup.find({460, 0, 22801, 123456 * 256 + 2});
    ASSERT_EQ(result.cells.size(), 1U);
    const nlohmann::json json = lookupToJson({460, 0, 22801, 123456 * 256 + 2}, result);
    EXPECT_EQ(json["cells"][0]["enodeb"], 123456);
    EXPECT_EQ(json["cells"][0]["sector"], 2);
    EXPECT_EQ(splitLteCell(0).eNodeB, 0);
    EXPECT_EQ(splitLteCell(255).sector, 255);
    EXPECT_EQ(splitLteCell(256).eNodeB, 1);
}

TEST(CellIdentityTest, ParsesDecimalAndHexadecimalIdentities) {
    struct Case {
        std::u16string text;
        std::optional<std::int64_t> value;
    };
    // Hexadecimal 3039 is 12345 and 1e240 is 123456, under either prefix. 68719476735 is 2^36 - 1,
    // the largest 36-bit identity. An exponent passes when the value is whole, a fraction or
    // negative value doesn't, and the twenty nines exceed 64 bits.
    const std::vector<Case> cases = {
        {u"12345", 12345},
        {u" 0 ", 0},
        {u"0x3039", 12345},
        {u"&H3039", 12345},
        {u"&h1e240", 123456},
        {u"68719476735", 68719476735},
        {u"", std::nullopt},
        {u"  ", std::nullopt},
        {u"12.5", std::nullopt},
        {u"-3", std::nullopt},
        {u"1e3", 1000},
        {u"+7", 7},
        {u" 7 ", 7},
        {u"-0", 0},
        {u"0x", std::nullopt},
        {u"0xZZ", std::nullopt},
        {u"１２", std::nullopt},
        {u"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        // Narrows each UTF-16 unit to a char, which garbles the full-width digits. That is
        // harmless in a trace label; the parser gets the untouched text.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(parseIdentity(c.text), c.value);
    }
}

}  // namespace
}  // namespace cellspot::celldb
