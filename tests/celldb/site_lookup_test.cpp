/*
 * Checks how cells are grouped into the site that serves them and how the site's position is
 * estimated. The fixture imports a small dump and closes it; find then reopens the file for lookup
 * and returns the result with its sites. Cell IDs are built by shifting a site number up and
 * adding a local cell number, so the tests know which site and locals to expect. One test calls
 * estimateSite directly with hand-made cells.
 */
#include "celldb/site_lookup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "celldb/cell_lookup.h"
#include "celldb/importer.h"
#include "celldb/lookup_json.h"
#include "temp_dir.h"

namespace cellspot::celldb {
namespace {

using testing_support::kHeader;
using testing_support::TempDir;

// Its last two bits are 10, so kGnb and kGnb + 1 differ in the lowest bit alone and share their
// top 22 of 24 bits. The test of the ID length relies on that.
constexpr std::int64_t kGnb = 0x1ABCDE;
constexpr std::int64_t kENodeB = 123456;
constexpr std::int64_t kRnc = 2345;

// Writes one dump line in the column order of kHeader, with longitude before latitude and the unit
// left empty. snprintf cuts off what does not fit the buffer, so longer fields would need more
// than 160 bytes.
std::string row(const char* radio, int net, int area, std::int64_t cell, double lon, double lat) {
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(),
                  "%s,460,%d,%d,%lld,,%.6f,%.6f,500,9,1,1600000000,1700000000,0\n", radio, net,
                  area, static_cast<long long>(cell), lon, lat);
    return text.data();
}

// Three sectors of an eNodeB around 120.1, 30.2, with the cells that must stay apart:
// another eNodeB, another operator, another radio with the same numbers, another area.
std::string dump() {
    // An LTE cell ID is the eNodeB times 256 plus the sector: 123456 * 256 + 1 = 31604737. The
    // outsiders carry locals 1, 4, 5 and 6, so a wrong grouping shows up as an extra local.
    return kHeader + row("LTE", 0, 100, kENodeB * 256 + 1, 120.101, 30.201) +
           row("LTE", 0, 100, kENodeB * 256 + 2, 120.099, 30.201) +
           row("LTE", 0, 100, kENodeB * 256 + 3, 120.100, 30.198) +
           row("LTE", 0, 100, (kENodeB + 1) * 256 + 1, 120.2, 30.2) +
           row("LTE", 1, 100, kENodeB * 256 + 4, 120.1, 30.2) +
           row("NR", 0, 100, kENodeB * 256 + 5, 120.1, 30.2) +
           row("LTE", 0, 101, kENodeB * 256 + 6, 120.1, 30.2) +
           // A gNB with a 24-bit ID and a 12-bit cell.
           row("NR", 0, 200, (kGnb << 12) + 1, 116.400, 39.900) +
           row("NR", 0, 200, (kGnb << 12) + 4095, 116.402, 39.900) +
           row("NR", 0, 200, ((kGnb + 1) << 12), 116.5, 39.9) +
           // An RNC's cells lie kilometres apart: one RNC serves a whole city.
           row("UMTS", 1, 300, (kRnc << 16) + 10, 113.30, 23.10) +
           row("UMTS", 1, 300, (kRnc << 16) + 11, 113.301, 23.10) +
           row("UMTS", 1, 300, (kRnc << 16) + 65535, 113.50, 23.20) +
           row("GSM", 0, 400, 5, 121.0, 31.0);
}

class SiteLookupTest : public testing::Test {
  protected:
    void SetUp() override {
        // The writable database is local to SetUp and is closed before find opens the same file.
        auto writable = CellDatabase::openForImport(dir.file("cells.sqlite"));
        importDumps(writable, {dir.write("dump.csv", dump())});
    }

    // The radio is left out of the query, so the stored row decides whether the cell splits as an
    // eNodeB, gNB or RNC; gnbBits matters for NR.
    LookupResult find(int net, int area, std::int64_t cell, int gnbBits = kDefaultGnbBits) {
        auto database = CellDatabase::openForLookup(dir.file("cells.sqlite"));
        CellLookup lookup(*database);
        return lookup.findWithSites({460, net, area, cell}, gnbBits);
    }

    TempDir dir;
};

// Locals are expected in ascending order. The looked-up cell is part of its own site: asking for
// sector 2 gives {1, 2, 3}.
TEST_F(SiteLookupTest, CellsAreGroupedByTheirSiteOperatorRadioAndArea) {
    struct Case {
        const char* name;
        int net;
        int area;
        std::int64_t cell;
        const char* kind;
        std::int64_t id;
        std::vector<std::int64_t> locals;
        bool scattered;
    };
    const std::vector<Case> cases = {
        {"LTE eNodeB", 0, 100, kENodeB * 256 + 2, "eNodeB", kENodeB, {1, 2, 3}, false},
        {"NR gNB of 24 bits", 0, 200, (kGnb << 12) + 1, "gNB", kGnb, {1, 4095}, false},
        {"UMTS RNC far apart", 1, 300, (kRnc << 16) + 10, "RNC", kRnc, {10, 11, 65535}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LookupResult result = find(c.net, c.area, c.cell);
        // Stops the test before cells[0] is read from an empty result.
        ASSERT_EQ(result.cells.size(), 1U);
        const auto& site = result.cells[0].site;
        ASSERT_TRUE(site.has_value());
        EXPECT_EQ(site->kind, c.kind);
        EXPECT_EQ(site->id, c.id);
        std::vector<std::int64_t> locals;
        for (const SiteCell& cell : site->cells) {
            locals.push_back(cell.local);
        }
        EXPECT_EQ(locals, c.locals);
        EXPECT_EQ(site->scattered, c.scattered);
    }
    EXPECT_FALSE(find(0, 400, 5).cells[0].site.has_value()) << "GSM cells have no site";
}

// The position is the mean of the near cells: latitudes 30.201, 30.201 and 30.198 give 30.200,
// where a median would give 30.201. For the RNC, 113.300 and 113.301 give 113.3005 once the third
// cell is set aside; that cell stays in the list, marked far.
TEST_F(SiteLookupTest, TheSitesPositionLeavesFarCellsOut) {
    // Site is copied here because the result of find is a temporary that ends with the statement;
    // a reference into it would dangle.
    const Site lte = *find(0, 100, kENodeB * 256 + 1).cells[0].site;
    EXPECT_NEAR(lte.position.lon, 120.100, 1e-6);
    EXPECT_NEAR(lte.position.lat, 30.200, 1e-6);

    const Site rnc = *find(1, 300, (kRnc << 16) + 10).cells[0].site;
    EXPECT_NEAR(rnc.position.lon, 113.3005, 1e-6) << "the cell 21 km away is left out";
    EXPECT_FALSE(rnc.cells[0].far);
    EXPECT_TRUE(rnc.cells[2].far);
    EXPECT_GT(rnc.cells[2].fromSiteMetres, 20000);
}

TEST_F(SiteLookupTest, TheGnbFollowsTheChosenIdLength) {
    // With 22 bits the gNB is the top 22 bits: the neighbouring gNB's cell joins it.
    const Site site = *find(0, 200, (kGnb << 12) + 1, 22).cells[0].site;
    // 22 bits leave 14 for the cell, so the ID loses two bits: 0x1ABCDE >> 2 = 438071. The cells
    // of 0x1ABCDF shift to the same number, making three.
    EXPECT_EQ(site.id, kGnb >> 2);
    EXPECT_EQ(site.cells.size(), 3U);
}

// Half a degree of longitude at latitude 30 is about 48 km, so a midpoint would lie some 24 km
// from both cells and describe neither. The looked-up position is used instead, and the other cell
// counts as far.
TEST(SiteEstimateTest, TwoCellsFarApartKeepTheLookedUpOne) {
    const geo::LatLon lookedUp{30.0, 120.0};
    const Site site =
        estimateSite("eNodeB", 1, lookedUp,
                     {{256, 0, lookedUp, 500, 0, false}, {257, 1, {30.0, 120.5}, 500, 0, false}});
    EXPECT_NEAR(site.position.lon, 120.0, 1e-9) << "no median within reach: the looked-up cell";
    EXPECT_FALSE(site.cells[0].far);
    EXPECT_TRUE(site.cells[1].far);
    EXPECT_TRUE(site.scattered);
}

// The same query goes to find and to lookupToJson. Index 1 is sector 2 because the cells keep
// their ascending order in the JSON.
TEST_F(SiteLookupTest, JsonCarriesTheSite) {
    const nlohmann::json json =
        lookupToJson({460, 0, 100, kENodeB * 256 + 2}, find(0, 100, kENodeB * 256 + 2));
    const nlohmann::json& site = json["cells"][0]["site"];
    EXPECT_EQ(site["kind"], "eNodeB");
    EXPECT_EQ(site["id"], kENodeB);
    EXPECT_EQ(site["cells"].size(), 3U);
    EXPECT_TRUE(site["position"].contains("gcj02"));
    EXPECT_EQ(site["cells"][1]["local"], 2);
    EXPECT_EQ(json["cells"][0]["site"]["scattered"], false);
}

}  // namespace
}  // namespace cellspot::celldb
