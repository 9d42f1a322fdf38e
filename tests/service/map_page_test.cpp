// The map service's pages as drawn from a lookup's answer, read as HTML.
#include "service/map_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "celldb/cell_lookup.h"

namespace cellspot::service {
namespace {

// Searched for as one unbroken piece of the page, so a change to the wording, or a tag put inside
// it, has to be repeated here.
constexpr const char* kCdmaAdvice =
    "电信的 CDMA 基站请在 MNC、LAC、Cell ID 三栏分别填 SID、NID、BID";

// The empty lookup result holds neither a cell nor an area estimate, which makes lookupPage draw
// its miss page. Area 1 and cell 1001 are fixed, so the MNC and the picked operator are all that
// varies between callers.
Page missPage(std::int64_t mnc, const std::u16string& picked) {
    const MapRequest request{{celldb::kChinaMcc, mnc, 1, 1001}, picked};
    return lookupPage(request, {}, {}, {});
}

TEST(MapPageTest, ATelecomMissWithAnOperatorsMncExplainsHowCdmaCellsAreTyped) {
    struct Case {
        const char* name;
        std::int64_t mnc;
        std::u16string picked;
        bool advice;
        std::vector<std::string> seen;
        std::vector<std::string> unseen;
    };
    // The advice depends on both the operator and the number. 电信 with 3 or 11 gets it, since those
    // are MNCs. With 14000 the number is already taken as a SID, so the advice would be pointless
    // and the page labels its rows SID, NID and BID instead. 移动 with 0 shows that other operators
    // are left without it.
    const std::vector<Case> cases = {
        {"电信 with MNC 3", 3, u"电信", true, {"电信的 LTE 基站 MNC 为 11"}, {}},
        {"电信 with MNC 11", 11, u"电信", true, {}, {}},
        {"an unknown SID is named as a SID",
         14000,
         u"电信",
         false,
         {"中国电信 (SID 14000)", "<th>SID</th><td>14000</td>", "<th>NID</th>", "<th>BID</th>"},
         {"未知运营商", "<th>MNC</th>"}},
        {"移动 with MNC 0", 0, u"移动", false, {"中国移动 (460-00)"}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Page page = missPage(test.mnc, test.picked);
        EXPECT_EQ(page.status, 404);
        // Comparing the search's outcome with the expected flag checks both ways: the advice must
        // be there when wanted and absent when not.
        EXPECT_EQ(page.html.find(kCdmaAdvice) != std::string::npos, test.advice) << page.html;
        for (const std::string& text : test.seen) {
            EXPECT_NE(page.html.find(text), std::string::npos) << text << " in\n" << page.html;
        }
        for (const std::string& text : test.unseen) {
            EXPECT_EQ(page.html.find(text), std::string::npos) << text << " in\n" << page.html;
        }
    }
}

// The words a person reads on a page: its HTML without scripts, tags and entities.
std::string visibleText(const std::string& html) {
    // Scripts go first, together with their content; removing tags alone would leave their code
    // behind as text. The pattern matches a script whose body has no "<" in it, so one with a bare
    // "<" would stay and its words would fail the test.
    std::string text = std::regex_replace(html, std::regex("<script[^>]*>[^<]*</script>"), " ");
    // Each tag becomes a space, not nothing, so that neighbouring cells do not run together:
    // <th>SID</th><td>14000</td> gives SID and 14000 as separate words. Entities go last, or
    // &quot; would count as the English word quot.
    text = std::regex_replace(text, std::regex("<[^>]*>"), " ");
    return std::regex_replace(text, std::regex("&[a-z#0-9]+;"), " ");
}

TEST(MapPageTest, APersonReadsChineseThroughoutBesideNamesAndIdentities) {
    // Radio and identity names, coordinate systems, the program's name and its commands,
    // and names of data and sites: these stay as they are written everywhere.
    const std::set<std::string> kept = {"GSM",
                                        "UMTS",
                                        "LTE",
                                        "NR",
                                        "CDMA",
                                        "MCC",
                                        "MNC",
                                        "LAC",
                                        "TAC",
                                        "Cell",
                                        "ID",
                                        "ECI",
                                        "eNodeB",
                                        "gNB",
                                        "RNC",
                                        "SID",
                                        "NID",
                                        "BID",
                                        "WGS",
                                        "GCJ",
                                        "BD",
                                        "GPS",
                                        "JSON",
                                        "API",
                                        "CSV",
                                        "gz",
                                        "csv",
                                        "api",
                                        "cell",
                                        "mnc",
                                        "lac",
                                        "cellid",
                                        "mcc",
                                        "diffs",
                                        "update",
                                        "import",
                                        "cellspot-cli",
                                        "CellSpot",
                                        "OpenCellID",
                                        "OpenStreetMap",
                                        "sqlite",
                                        "cells",
                                        "sample-data-cells",
                                        "db",
                                        "WGS-84",
                                        "GCJ-02",
                                        "BD-09"};
    celldb::CellDatabase sample = celldb::CellDatabase::sample();
    celldb::CellLookup lookup(sample);
    PageContext context;
    context.databasePath = "cells.sqlite";
    // Cell 12345 is in the sample data and gives a found page. Cell 1 is not, but its area 4321 is
    // known, so the same call gives an estimate from the area.
    const auto page = [&lookup, &context](std::int64_t cell) {
        const MapRequest request{{celldb::kChinaMcc, 0, 4321, cell}, u"移动"};
        return lookupPage(request, {lookup.findWithSites(request.query, 24), true}, {}, context);
    };
    struct Case {
        const char* name;
        Page shown;
    };
    // All five pages are drawn while this table is built, so the loop only reads finished HTML.
    const std::vector<Case> cases = {
        {"a found cell", page(12345)},      {"an area estimate", page(1)},
        {"a miss", missPage(5, u"联通")},   {"home", homePage("cells.sqlite")},
        {"help", helpPage("cells.sqlite")},
    };
    // A word is a letter followed by at least one more letter, digit or hyphen, so single letters
    // and plain numbers such as 460-00 are passed over. A dot ends a word: cells.sqlite is checked
    // as cells and then sqlite.
    const std::regex word("[A-Za-z][A-Za-z0-9-]+");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string text = visibleText(test.shown.html);
        // The iterator points into text, so text has to be a named string that outlives the loop.
        // A default-made iterator marks the end.
        for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
             it != std::sregex_iterator(); ++it) {
            EXPECT_TRUE(kept.contains(it->str())) << it->str() << " in\n" << text;
        }
    }
}

}  // namespace
}  // namespace cellspot::service
