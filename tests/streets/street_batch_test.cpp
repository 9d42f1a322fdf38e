/*
 * Feeds hand-made batch results through the CSV, GeoJSON and KML writers and looks for the street
 * words in the text that comes out. A small vector map written to a temporary folder backs the
 * StreetFinder, which the writers receive by pointer. All results share one position, so only the
 * status and the cell's range can decide whether a name appears.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../celldb/temp_dir.h"
#include "batch/batch_writer.h"
#include "streets/street_finder.h"
#include "vector_map_builder.h"

namespace cellspot::streets {
namespace {

using celldb::testing_support::TempDir;
using testing_support::LonLat;
using testing_support::offset;

const LonLat kCentre{120.1551, 30.2741};

// The range is the one thing that varies between found cells: at the same point, 500 is expected
// to get a street and 2500 is not.
batch::BatchResult found(std::int64_t rangeMetres) {
    batch::BatchResult result;
    result.line = 2;
    result.query = batch::BatchQuery{{460, 0, 1, 1}, ""};
    result.status = batch::BatchStatus::Found;
    result.hit =
        celldb::CellHit{{"LTE", 460, 0, 1, 1, kCentre.lon, kCentre.lat, rangeMetres, 3, 0, 0},
                        "dump.csv",
                        false,
                        {}};
    return result;
}

batch::BatchResult estimated() {
    batch::BatchResult result;
    result.line = 3;
    result.query = batch::BatchQuery{{460, 0, 1, 9}, ""};
    result.status = batch::BatchStatus::AreaEstimate;
    result.area = celldb::AreaEstimate{};
    // The centre takes latitude first, while LonLat holds longitude first. It lies 120 m from the
    // road, as the found cells do, so a missing street cannot be put down to distance.
    result.area->centre = {kCentre.lat, kCentre.lon};
    result.area->radios = {"LTE"};
    return result;
}

std::string written(batch::BatchFormat format, const batch::BatchResult& result,
                    const StreetFinder& finder) {
    std::ostringstream out;
    // The writer keeps to the order begin, write, end; the text is taken after end() so that
    // whatever a format writes last is in it.
    const auto writer = batch::makeWriter(format, out, nullptr, &finder);
    writer->begin();
    writer->write(result);
    writer->end();
    return out.str();
}

TEST(StreetBatchTest, EachFormatNamesTheStreetOfAFoundCellOnly) {
    const TempDir folder;
    const std::string path = folder.file("city.pmtiles");
    testing_support::writeVectorArchive(
        path,
        {{"roads",
          {{"kind", "major_road"}, {"name", "样例大道"}},
          {offset(kCentre, -1000, 120), offset(kCentre, 1000, 120)}},
         {"places", {{"kind", "locality"}, {"name", "示例镇"}}, {offset(kCentre, 800, 0)}}},
        {15});
    const StreetFinder finder([path] { return vectorMapsOnMachine(path, ""); });
    struct Case {
        const char* what;
        batch::BatchFormat format;
        batch::BatchResult result;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The road runs 120 m north of the cell, hence street_m 120; the town's label is 800 m east.
    // The last two cases list words that must not appear.
    const std::vector<Case> cases = {
        {"CSV",
         batch::BatchFormat::Csv,
         found(500),
         {"province,city,street,street_m,locality,", ",样例大道,120,示例镇,"},
         {}},
        {"GeoJSON",
         batch::BatchFormat::GeoJson,
         found(500),
         {R"("street":"样例大道","street_m":120,"locality":"示例镇")"},
         {}},
        {"KML",
         batch::BatchFormat::Kml,
         found(500),
         {R"(<Data name="street"><value>样例大道</value></Data>)",
          R"(<Data name="street_m"><value>120</value></Data>)",
          R"(<Data name="locality"><value>示例镇</value></Data>)"},
         {}},
        {"a cell wider than 2 km",
         batch::BatchFormat::GeoJson,
         found(2500),
         {},
         {"样例大道", "示例镇"}},
        {"an area estimate", batch::BatchFormat::Csv, estimated(), {"area_estimate"}, {"样例大道"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = written(c.format, c.result, finder);
        for (const std::string& part : c.present) {
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        }
        for (const std::string& part : c.absent) {
            EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
        }
    }
}

}  // namespace
}  // namespace cellspot::streets
