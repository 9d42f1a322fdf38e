/*
 * Feeds single lines of a cell dump to parseCellRow, which returns either a CellRow or a RowError
 * whose reason names the field and quotes its text. Good lines are checked value by value, bad
 * ones by the exact wording of the reason, so rewording a message breaks these tests. The header
 * line is recognised by a separate function, isHeaderRow.
 */
#include "celldb/cell_row.h"

#include <gtest/gtest.h>

namespace cellspot::celldb {
namespace {

TEST(CellRowTest, ReadsGoodRows) {
    // The trailing \r is what a file with Windows line ends leaves once it is split at \n; it must
    // not spoil the last field.
    const ParsedRow parsed = parseCellRow(
        "LTE,460,0,22801,31604737,123,120.106164,30.267768,500,358,1,1600000000,"
        "1693000000,-95\r");
    // The message after << is evaluated only when the check fails, which is when the variant does
    // hold a RowError. Evaluated on success, std::get would throw.
    ASSERT_TRUE(std::holds_alternative<CellRow>(parsed)) << std::get<RowError>(parsed).reason;
    const auto& row = std::get<CellRow>(parsed);
    EXPECT_EQ(row.radio, "LTE");
    EXPECT_EQ(row.mcc, 460);
    EXPECT_EQ(row.net, 0);
    EXPECT_EQ(row.area, 22801);
    EXPECT_EQ(row.cell, 31604737);
    EXPECT_DOUBLE_EQ(row.lon, 120.106164);
    EXPECT_DOUBLE_EQ(row.lat, 30.267768);
    EXPECT_EQ(row.range, 500);
    EXPECT_EQ(row.samples, 358);
    EXPECT_EQ(row.created, 1600000000);
    EXPECT_EQ(row.updated, 1693000000);

    const ParsedRow nr = parseCellRow("NR,460,0,1,68719476735,,0,0,0,0,0,0,0,");
    ASSERT_TRUE(std::holds_alternative<CellRow>(nr)) << "36-bit NR identity, empty optionals";
    EXPECT_EQ(std::get<CellRow>(nr).cell, 68719476735);
}

TEST(CellRowTest, RejectsMalformedRowsNamingTheField) {
    // Each bad line departs from this one in a single place, so the reason can only come from that
    // change. substr(3) cuts off "GSM" to put another radio in front.
    const std::string good = "GSM,460,0,4321,12345,,120.2,30.2,1000,5,1,1600000000,1600000001,0";
    struct Case {
        std::string line;
        std::string reason;
    };
    // An empty line counts as one empty field, hence "only 1 of 14". 68719476736 is 2^36, one more
    // than the largest cell accepted above. The mcc "46O" ends in a letter O, and "nan" has to be
    // refused although C's number parsing would take it. Quotes are not CSV quoting here but part
    // of the field, so "GSM" in quotes is an unknown radio.
    const std::vector<Case> cases = {
        {"", "only 1 of 14 fields"},
        {"GSM,460,0,4321", "only 4 of 14 fields"},
        {good + ",extra", "more than 14 fields"},
        {"WIFI" + good.substr(3), "unknown radio \"WIFI\""},
        {"gsm" + good.substr(3), "unknown radio \"gsm\""},
        {"GSM,46O,0,4321,12345,,120.2,30.2,1000,5,1,1600000000,1600000001,0", "bad mcc \"46O\""},
        {"GSM,0,0,4321,12345,,120.2,30.2,1000,5,1,1600000000,1600000001,0", "bad mcc \"0\""},
        {"GSM,460,-1,4321,12345,,120.2,30.2,1000,5,1,1600000000,1600000001,0", "bad net \"-1\""},
        {"GSM,460,0,,12345,,120.2,30.2,1000,5,1,1600000000,1600000001,0", "bad area \"\""},
        {"GSM,460,0,4321,68719476736,,120.2,30.2,1000,5,1,1600000000,1600000001,0",
         "bad cell \"68719476736\""},
        {"GSM,460,0,4321,12345,x,120.2,30.2,1000,5,1,1600000000,1600000001,0", "bad unit \"x\""},
        {"GSM,460,0,4321,12345,,180.5,30.2,1000,5,1,1600000000,1600000001,0", "bad lon \"180.5\""},
        {"GSM,460,0,4321,12345,,120.2,nan,1000,5,1,1600000000,1600000001,0", "bad lat \"nan\""},
        {"GSM,460,0,4321,12345,,120.2,30.2,1e3,5,1,1600000000,1600000001,0", "bad range \"1e3\""},
        {"GSM,460,0,4321,12345,,120.2,30.2,1000,5,2,1600000000,1600000001,0",
         "bad changeable \"2\""},
        {"GSM,460,0,4321,12345,,120.2,30.2,1000,5,1,1600000000,soon,0", "bad updated \"soon\""},
        {"\"GSM\",460,0,4321,12345,,120.2,30.2,1000,5,1,1600000000,1600000001,0",
         "unknown radio \"\"GSM\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedRow parsed = parseCellRow(c.line);
        ASSERT_TRUE(std::holds_alternative<RowError>(parsed));
        EXPECT_EQ(std::get<RowError>(parsed).reason, c.reason);
    }
}

TEST(CellRowTest, RecognisesTheHeader) {
    EXPECT_TRUE(
        isHeaderRow("radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,"
                    "created,updated,averageSignal"));
    // A data row with the same number of fields as the header must not be taken for it.
    EXPECT_FALSE(isHeaderRow("GSM,460,0,1,1,,0,0,0,0,0,0,0,0"));
}

}  // namespace
}  // namespace cellspot::celldb
