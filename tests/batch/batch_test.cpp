/*
 * Checks the batch lookup from header line to finished file. Header and row reading are tested
 * alone first; then a whole CSV is run through lookUpBatch with a made-up finder, once per output
 * format, and GDAL's ogrinfo reads the result back. A last test drives each writer by hand and
 * reads the coordinates out again to check their order. The whole-file test needs ogrinfo
 * installed and the place data available.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../celldb/temp_dir.h"
#include "batch/batch_lookup.h"
#include "core/decimal_text.h"
#include "places/place_source.h"

namespace cellspot::batch {
namespace {

// Column positions count from zero, so CellID is 1 and MNC is 3 here. The mcc column may be left
// out, but mnc, the area and the cell are required.
TEST(BatchInputTest, HeadersNameTheColumnsInAnyOrder) {
    const auto columns = readHeader("Radio,CellID,lac,MNC,operator");
    ASSERT_TRUE(std::holds_alternative<BatchColumns>(columns));
    EXPECT_EQ(std::get<BatchColumns>(columns).cellId, 1U);
    EXPECT_EQ(std::get<BatchColumns>(columns).mnc, 3U);
    EXPECT_FALSE(std::get<BatchColumns>(columns).mcc.has_value());
    struct Names {
        const char* header;
        std::size_t mnc, lac, cellId;
    };
    // The same three columns go by several names: net or mnc, area or tac, cell, eci or Cell_ID.
    // Case and the spaces after commas make no difference.
    for (const Names& names :
         {Names{"radio,mcc,net,area,cell,unit,lon,lat", 2, 3, 4}, Names{"mcc,mnc,tac,eci", 1, 2, 3},
          Names{"MCC, MNC, TAC, Cell_ID", 1, 2, 3}}) {
        const auto read = readHeader(names.header);
        ASSERT_TRUE(std::holds_alternative<BatchColumns>(read)) << names.header;
        const auto& found = std::get<BatchColumns>(read);
        EXPECT_EQ(std::vector<std::size_t>({found.mnc, found.lac, found.cellId}),
                  std::vector<std::size_t>({names.mnc, names.lac, names.cellId}))
            << names.header;
    }
    // A header that cannot be used gives a string in place of columns: one lacks the cell, one has
    // no known name, one is empty.
    for (const char* bad : {"mnc,lac", "a,b,c", ""}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(readHeader(bad))) << bad;
    }
}

TEST(BatchInputTest, RowsReadLikeTheWindow) {
    const BatchColumns columns = std::get<BatchColumns>(readHeader("mcc,mnc,lac,cellid,radio"));
    struct Case {
        const char* line;
        std::optional<celldb::CellQuery> query;  // nullopt: malformed
        // For a good row the radio expected, in capitals or empty; for a malformed one the
        // complete reason, compared word for word.
        const char* radioOrReason;
    };
    // The second row shows the number forms taken: 0x10E1 is 4096 + 14 * 16 + 1 = 4321, and 1e3 is
    // 1000. Its empty mcc becomes 460. A field that is cut off, fractional, negative or not a
    // number makes the row malformed, and the reason quotes the column and, if there is one, the
    // value.
    const std::vector<Case> cases = {
        {"460,0,4321,12345,gsm", celldb::CellQuery{460, 0, 4321, 12345}, "GSM"},
        {",0x0,0x10E1,1e3,", celldb::CellQuery{460, 0, 4321, 1000}, ""},
        {"\"460\",\"1\",\"2\",\"3\",\"LTE\"", celldb::CellQuery{460, 1, 2, 3}, "LTE"},
        {"460,0,4321", std::nullopt, "cellid missing"},
        // Reasons are English, as every reason in the file is.
        {"460,0,12.5,1,", std::nullopt, "lac \"12.5\" is not a whole number"},
        {"460,-1,1,1,", std::nullopt, "mnc \"-1\" is negative"},
        {"460,x,1,1,", std::nullopt, "mnc \"x\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto row = readRow(c.line, columns);
        if (c.query) {
            ASSERT_TRUE(std::holds_alternative<BatchQuery>(row)) << std::get<std::string>(row);
            const auto& query = std::get<BatchQuery>(row);
            EXPECT_EQ(query.query.mcc, c.query->mcc);
            EXPECT_EQ(query.query.mnc, c.query->mnc);
            EXPECT_EQ(query.query.area, c.query->area);
            EXPECT_EQ(query.query.cell, c.query->cell);
            EXPECT_EQ(query.radio, c.radioOrReason);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(row));
            EXPECT_EQ(std::get<std::string>(row), c.radioOrReason);
        }
    }
}

// The parsed description of a file, as GDAL's ogrinfo reads it.
std::string ogrinfo(const std::string& file) {
    // Error output is folded into the same text, because the test looks there for "ERROR". The
    // quotes keep a path with spaces in one piece.
    const std::string command = "ogrinfo -ro -al '" + file + "' 2>&1";
    // The pointer closes the pipe with pclose on each way out. If popen fails it holds null, the
    // loop below does not run and the text stays empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 4096> chunk{};
    // A line longer than 4095 characters arrives in several pieces, which the appending joins
    // again.
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) {
        text += chunk.data();
    }
    return text;
}

class BatchFormatTest : public testing::TestWithParam<BatchFormat> {};

TEST_P(BatchFormatTest, EveryRowComesOutAndARealParserReadsIt) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/ogrinfo")) << "install the gdal-bin package";
    const celldb::testing_support::TempDir dir;
    const std::string input =
        dir.write("cells.csv",
                  // As a spreadsheet saves it: a byte-order mark, a line break in a field.
                  "\xEF\xBB\xBFmnc,lac,cellid,radio\n0,1,1,\n0,1,2,\n0,1,999,\n0,77,1,\nx,1,1,\n"
                  "0,1,3,\"<b>\n&\"\n");
    // Answers by rule instead of from a database. Cells 1 to 3 of area 1 are hits, other cells
    // there get an area estimate, and other areas get nothing. Cell 1 lies at longitude 120.1 +
    // 0.01 = 120.11, which the coordinate checks below rely on. The file names carry what an
    // output format must handle: a leading "=", quotes, markup characters, and an escape character
    // and U+FFFE, neither of which XML 1.0 allows.
    const RowFinder find = [](const celldb::CellQuery& query) {
        celldb::LookupResult result;
        if (query.area == 1 && query.cell <= 3) {
            result.cells.push_back({{"GSM", 460, query.mnc, query.area, query.cell,
                                     120.1 + query.cell * 0.01, 30.2, 500, 3, 0, 0},
                                    query.cell == 2 ? "=HYPERLINK(\"http://x\")\xEF\xBF\xBE.csv"
                                                    : "dump <\"&\x1B\">.csv",
                                    false,
                                    {"OpenCellID", "CC BY-SA 4.0"}});
        } else if (query.area == 1) {
            result.area = celldb::AreaEstimate{{30.25, 120.15}, 900, 3, {"GSM", "LTE"}};
        }
        return result;
    };
    // The extension has to fit the format, as GDAL goes by it to recognise a CSV file.
    const std::string extension = GetParam() == BatchFormat::Csv       ? "csv"
                                  : GetParam() == BatchFormat::GeoJson ? "geojson"
                                                                       : "kml";
    const std::string output = dir.file("out." + extension);
    {
        // The block around the stream matters: leaving it flushes and closes the file before
        // ogrinfo reads it. The place source is declared ahead of the writer, so it outlives the
        // writer that was given its finder.
        std::ofstream out(output);
        const places::PlaceSource placeSource;
        ASSERT_NE(placeSource.finder(), nullptr) << placeSource.error();
        const auto writer = makeWriter(GetParam(), out, placeSource.finder());
        celldb::DumpReader reader(input);
        const auto outcome = lookUpBatch(reader, find, *writer);
        ASSERT_TRUE(std::holds_alternative<BatchSummary>(outcome));
        const auto& summary = std::get<BatchSummary>(outcome);
        // The counts add up to the six rows. Cells 1 and 2 are found, cell 999 gets the area
        // estimate, area 77 is unknown, "x" is malformed, and cell 3 is unknown because its radio
        // field matches no hit. The line break inside that last field must not make a seventh row.
        EXPECT_EQ(summary.rows, 6U);
        EXPECT_EQ(summary.found, 2U) << "the radio column asks for \"<B>&\", which no hit has";
        EXPECT_EQ(summary.areaEstimates, 1U);
        EXPECT_EQ(summary.unknown, 2U);
        EXPECT_EQ(summary.malformed, 1U);
    }
    const std::string parsed = ogrinfo(output);
    EXPECT_EQ(parsed.find("ERROR"), std::string::npos) << parsed;
    // Unknown and malformed rows are features as well, so nothing from the input drops out of the
    // file.
    EXPECT_NE(parsed.find("Feature Count: 6"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("area_estimate"), std::string::npos);
    EXPECT_NE(parsed.find("malformed"), std::string::npos);
    // Each position's operator, place, GCJ-02 and BD-09, as the page shows them.
    const geo::LatLon gcj = geo::wgs84ToGcj02({30.2, 120.11});
    const geo::LatLon bd = geo::gcj02ToBd09(gcj);
    for (const std::string& expected :
         {std::string("中国移动 (460-00)"), std::string("浙江省"), std::string("杭州市"),
          std::string("district (String) = 西湖区"), fixedDecimal(gcj.lat, 6),
          fixedDecimal(gcj.lon, 6), fixedDecimal(bd.lat, 6), fixedDecimal(bd.lon, 6)}) {
        EXPECT_NE(parsed.find(expected), std::string::npos) << expected << '\n' << parsed;
    }
    EXPECT_NE(parsed.find("credit (String) = OpenCellID, CC BY-SA 4.0"), std::string::npos)
        << "each row credits its data\n"
        << parsed;
    EXPECT_NE(parsed.find("radio (String) = GSM/LTE"), std::string::npos)
        << "an area estimate keeps its radios";
    // Only a CSV is likely to be opened in a spreadsheet, which would run a field starting with
    // "=". The first check wants an apostrophe put before it inside the quotes, and the second
    // that no quoted field starts with the bare sign.
    if (GetParam() == BatchFormat::Csv) {
        std::ifstream file(output);
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        EXPECT_NE(text.find(",\"'=HYPERLINK"), std::string::npos) << "a formula is not run";
        EXPECT_EQ(text.find("\"=HYPERLINK"), std::string::npos) << text;
    }
}

// A point's latitude and longitude in each system, read back from one format's output.
using Points = std::map<std::string, geo::LatLon>;

// "a,b" as two numbers, taken in the order the format gives them.
geo::LatLon pairOf(const std::string& text, bool lonFirst) {
    // The result is in latitude, longitude order whatever the text's order: "120.11,30.2" with
    // lonFirst gives LatLon{30.2, 120.11}. Text without a number on both sides of the comma makes
    // stod throw.
    const std::size_t comma = text.find(',');
    const double first = std::stod(text.substr(0, comma));
    const double second = std::stod(text.substr(comma + 1));
    return lonFirst ? geo::LatLon{second, first} : geo::LatLon{first, second};
}

// Reads the header and the first row only. Fields are split at each comma without regard to
// quotes, so a quoted comma ahead of a wanted column would shift the values. The test's data must
// keep such commas out.
Points csvPoints(const std::string& text) {
    std::istringstream lines(text);
    const auto fields = [](const std::string& line) {
        std::vector<std::string> split;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) {
            split.push_back(cell);
        }
        return split;
    };
    std::string header;
    std::string row;
    std::getline(lines, header);
    std::getline(lines, row);
    const std::vector<std::string> names = fields(header);
    const std::vector<std::string> values = fields(row);
    // Finds the value through the column's name, so the columns may move without breaking the
    // test. For a name that is missing, the index is one past the last column, and at() throws
    // unless the row has more fields than the header.
    const auto column = [&](const std::string& name) {
        const auto at = std::find(names.begin(), names.end(), name);
        return std::stod(values.at(static_cast<std::size_t>(at - names.begin())));
    };
    return {{"wgs84", {column("lat"), column("lon")}},
            {"gcj02", {column("gcj02_lat"), column("gcj02_lon")}},
            {"bd09", {column("bd09_lat"), column("bd09_lon")}}};
}

Points geoJsonPoints(const std::string& text) {
    const nlohmann::json feature = nlohmann::json::parse(text)["features"][0];
    const auto pair = [](const nlohmann::json& json) {
        return geo::LatLon{json[1].get<double>(), json[0].get<double>()};  // [lon, lat]
    };
    return {{"wgs84", pair(feature["geometry"]["coordinates"])},
            {"gcj02", pair(feature["properties"]["gcj02"])},
            {"bd09", pair(feature["properties"]["bd09"])}};
}

Points kmlPoints(const std::string& text) {
    const auto value = [&text](const std::string& pattern) {
        std::smatch match;
        // A pattern that is not found is recorded as a failure, and "0,0" is returned so that
        // pairOf still has two numbers to read and the other systems are checked too.
        EXPECT_TRUE(std::regex_search(text, match, std::regex(pattern))) << pattern;
        return match.empty() ? std::string("0,0") : match[1].str();
    };
    constexpr bool kLonFirst = true;  // KML 2.2 writes coordinates lon,lat
    return {{"wgs84", pairOf(value("<coordinates>([^<]*)</coordinates>"), kLonFirst)},
            {"gcj02", pairOf(value(R"(<Data name="gcj02"><value>([^<]*)</value>)"), kLonFirst)},
            {"bd09", pairOf(value(R"(<Data name="bd09"><value>([^<]*)</value>)"), kLonFirst)}};
}

TEST(BatchCoordinateOrderTest, EachFormatGivesEveryPairInItsOwnOrder) {
    // Latitude and longitude are some 90 degrees apart, so a swapped pair cannot pass within the
    // tolerance.
    const geo::LatLon wgs{30.2, 120.11};
    const Points expected = {{"wgs84", wgs},
                             {"gcj02", geo::wgs84ToGcj02(wgs)},
                             {"bd09", geo::gcj02ToBd09(geo::wgs84ToGcj02(wgs))}};
    struct Case {
        BatchFormat format;
        const char* name;
        // The reader that belongs to the format. Each one returns latitude and longitude in the
        // same order, which lets one loop compare all three.
        Points (*read)(const std::string&);
    };
    const std::vector<Case> cases = {
        {BatchFormat::Csv, "CSV: named lat and lon columns", csvPoints},
        {BatchFormat::GeoJson, "GeoJSON: [lon, lat]", geoJsonPoints},
        {BatchFormat::Kml, "KML: lon,lat everywhere", kmlPoints},
    };
    // The record takes longitude before latitude, the reverse of LatLon, hence the named members.
    const celldb::CellHit hit{
        {"GSM", 460, 0, 1, 1, wgs.lon, wgs.lat, 500, 3, 0, 0}, "dump.csv", false, {}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::ostringstream out;
        const auto writer = makeWriter(test.format, out);
        // The writer is driven without lookUpBatch, so the test itself must call begin() first and
        // end() last; the parsers need the complete document.
        writer->begin();
        BatchResult result;
        result.line = 2;
        result.query = BatchQuery{{460, 0, 1, 1}, "", ""};
        result.status = BatchStatus::Found;
        result.hit = hit;
        writer->write(result);
        writer->end();
        const Points read = test.read(out.str());
        for (const auto& [system, point] : expected) {
            SCOPED_TRACE(system);
            // Checked first because at() throws for a system that the reader did not return.
            ASSERT_EQ(read.count(system), 1U);
            // Coordinates written with six decimals are off by at most half a unit in the last
            // place, 0.0000005, which is inside this tolerance.
            EXPECT_NEAR(read.at(system).lat, point.lat, 1e-6) << out.str();
            EXPECT_NEAR(read.at(system).lon, point.lon, 1e-6) << out.str();
        }
    }
}

// Runs the parameterised test once per format; without this line gtest has no values to run it
// with. A new format belongs here and also in the choice of extension above, where whatever is
// neither CSV nor GeoJSON is named kml.
INSTANTIATE_TEST_SUITE_P(Formats, BatchFormatTest,
                         testing::Values(BatchFormat::Csv, BatchFormat::GeoJson, BatchFormat::Kml));

}  // namespace
}  // namespace cellspot::batch
