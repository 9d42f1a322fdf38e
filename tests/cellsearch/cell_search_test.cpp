/*
 * Checks the search from typed text to cells or a place, and the JSON built from its answer. The
 * fixture imports five cells whose numbers overlap on purpose, so one text can have several
 * readings, and the database decides which of them name a known cell. Text that is no identity
 * goes to a place lookup passed in as a function, here knownPlaces. Failures come back as a
 * problem text in the answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../celldb/temp_dir.h"
#include "celldb/importer.h"
#include "cellsearch/cell_search.h"
#include "cellsearch/search_json.h"

namespace cellspot::cellsearch {
namespace {

using celldb::CellDatabase;
using celldb::testing_support::kHeader;
using celldb::testing_support::TempDir;

// An LTE cell of 中国移动, a GSM cell in a LAC of the same number as 中国联通's TAC whose ECI is
// the GSM cell's ID, and a China Telecom CDMA cell.
constexpr const char* kRows =
    "LTE,460,0,22547,123456789,,120.1,30.1,500,3,1,1500000000,1600000000,0\n"
    "GSM,460,0,22547,12345,,120.2,30.2,500,3,1,1500000000,1600000000,0\n"
    "LTE,460,1,22547,12345,,120.3,30.3,500,3,1,1500000000,1600000000,0\n"
    "LTE,460,1,9000,5772053,,120.4,30.4,500,3,1,1500000000,1600000000,0\n"
    "CDMA,460,13824,1,3456,,120.5,30.5,500,3,1,1500000000,1600000000,0\n";

// Knows a single place and answers others with a reason, the string half of the variant. The
// numbers are the south, west, north and east edges of the box, from which the centre is later
// worked out.
std::variant<FoundPlace, std::string> knownPlaces(std::string_view name) {
    if (name == "杭州市") {
        return FoundPlace{"浙江省 杭州市", 29.2, 118.3, 30.6, 120.7};
    }
    return "no place is called “" + std::string(name) + "”";
}

class CellSearchTest : public testing::Test {
  protected:
    TempDir dir;
    // Filled by a lambda because the import has to run on the opened database before it becomes
    // the member. The lambda uses dir, which must therefore stay declared above it.
    CellDatabase database = [this] {
        CellDatabase opened = CellDatabase::openForImport(dir.file("cells.sqlite"));
        (void)celldb::importDumps(opened, {dir.write("dump.csv", kHeader + std::string(kRows))});
        return opened;
    }();
};

// A found cell reduced to two strings, so that a failed comparison prints the whole reading and
// key.
struct Found {
    std::string reading;
    std::string key;  // radio mcc-mnc-area-cell
};

std::vector<Found> foundIn(const SearchAnswer& answer) {
    std::vector<Found> found;
    for (const FoundCell& cell : answer.cells) {
        found.push_back({cell.reading, cell.row.radio + " " + std::to_string(cell.row.mcc) + "-" +
                                           std::to_string(cell.row.net) + "-" +
                                           std::to_string(cell.row.area) + "-" +
                                           std::to_string(cell.row.cell)});
    }
    return found;
}

// The numbers fit together: 0x75BCD15 is 123456789 = 482253 * 256 + 21, and 5772053 = 22547 * 256
// + 21. 22547/21 can be read in other ways too, but no stored cell matches those, so one cell is
// found. 22547-12345 matches a GSM and an LTE cell, GSM first. In 46001 0x3039 the network code
// rules out the GSM cell 12345, which belongs to MNC 0.
TEST_F(CellSearchTest, FindsTheCellsEachReadingNames) {
    struct Case {
        const char* text;
        std::vector<Found> found;
    };
    const std::vector<Case> cases = {
        {"0x75BCD15", {{"LTE ECI 0x75BCD15 = eNB 482253, sector 21", "LTE 460-0-22547-123456789"}}},
        {"482253/21", {{"LTE ECI 123456789 = eNB 482253, sector 21", "LTE 460-0-22547-123456789"}}},
        {"460-00-22547-123456789",
         {{"MCC 460, MNC 00, LAC/TAC 22547, cell ID 123456789 (LTE: eNB 482253, sector 21)",
           "LTE 460-0-22547-123456789"}}},
        // Ambiguous: a GSM cell ID in its LAC and an ECI in its TAC, both known.
        {"22547-12345",
         {{"GSM LAC 22547, cell ID 12345", "GSM 460-0-22547-12345"},
          {"LTE TAC 22547, ECI 12345 = eNB 48, sector 57", "LTE 460-1-22547-12345"}}},
        {"22547/21", {{"LTE ECI 5772053 = eNB 22547, sector 21", "LTE 460-1-9000-5772053"}}},
        {"13824-1-3456", {{"CDMA SID 13824, NID 1, BID 3456", "CDMA 460-13824-1-3456"}}},
        {"46001 0x3039", {{"460-01 LTE ECI 0x3039 = eNB 48, sector 57", "LTE 460-1-22547-12345"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SearchAnswer answer = search(c.text, database, knownPlaces);
        EXPECT_EQ(answer.problem, "");
        const std::vector<Found> found = foundIn(answer);
        // The sizes are asserted first because the loop indexes both lists by the length of one.
        ASSERT_EQ(found.size(), c.found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].reading, c.found[i].reading);
            EXPECT_EQ(found[i].key, c.found[i].key);
        }
    }
}

// Three different failures: an identity that reads well but is not stored, numbers too large for
// the named radio (a GSM cell ID ends at 65535), and a name the place lookup does not know, whose
// reason is passed on unchanged.
TEST_F(CellSearchTest, SaysWhenNothingIsFound) {
    struct Case {
        const char* text;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"460-00-22547-999", "no known cell has this identity"},
        {"GSM 123456789", "the numbers cannot be a GSM cell identity"},
        {"火星", "no place is called “火星”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SearchAnswer answer = search(c.text, database, knownPlaces);
        EXPECT_TRUE(answer.cells.empty());
        EXPECT_FALSE(answer.place);
        EXPECT_EQ(answer.problem, c.problem);
    }
}

// The centre is the middle of the box: (29.2 + 30.6) / 2 = 29.9 and (118.3 + 120.7) / 2 = 119.5.
// The cell list is still present in the JSON, as an empty array.
TEST_F(CellSearchTest, APlaceNameGivesItsBoxAndCentre) {
    const SearchAnswer answer = search("杭州市", database, knownPlaces);
    ASSERT_TRUE(answer.place);
    const nlohmann::json body = searchJson("杭州市", answer);
    EXPECT_EQ(body["place"]["name"], "浙江省 杭州市");
    EXPECT_DOUBLE_EQ(body["place"]["lat"].get<double>(), 29.9);
    EXPECT_DOUBLE_EQ(body["place"]["lon"].get<double>(), 119.5);
    EXPECT_TRUE(body["cells"].empty());
}

// Readings and cells are separate lists: this text reads as an LTE and as a UMTS identity, yet one
// cell matches. The reading has a null mnc because the text gives none, while the found cell has
// its stored 0; mcc is filled in as 460.
TEST_F(CellSearchTest, TheJsonNamesWhatAReadingLeavesOpen) {
    const nlohmann::json body = searchJson("0x75BCD15", search("0x75BCD15", database, knownPlaces));
    ASSERT_EQ(body["readings"].size(), 2U);
    EXPECT_EQ(body["readings"][0]["summary"], "LTE ECI 0x75BCD15 = eNB 482253, sector 21");
    EXPECT_TRUE(body["readings"][0]["mnc"].is_null());
    EXPECT_EQ(body["readings"][0]["mcc"], 460);
    ASSERT_EQ(body["cells"].size(), 1U);
    EXPECT_EQ(body["cells"][0]["mnc"], 0);
    EXPECT_DOUBLE_EQ(body["cells"][0]["lat"].get<double>(), 30.1);
    // The key is left out when nothing went wrong, so its presence alone tells a reader of the
    // JSON that the search failed.
    EXPECT_FALSE(body.contains("problem"));
}

}  // namespace
}  // namespace cellspot::cellsearch
