/*
 * Checks the one-line English street text for a position and its accuracy, against a map written
 * for the test. The cases cover a full answer, a town without a road, a cell too wide for a
 * street, and a place the map does not reach, where no line comes back at all.
 */
#include "cli/street_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../celldb/temp_dir.h"
#include "vector_map_builder.h"

namespace cellspot::cli {
namespace {

using celldb::testing_support::TempDir;
using streets::testing_support::LonLat;
using streets::testing_support::offset;

TEST(StreetLineTest, SaysTheStreetTheTownAndTheMapInEnglish) {
    const LonLat centre{120.1551, 30.2741};
    const TempDir folder;
    const std::string path = folder.file("city.pmtiles");
    streets::testing_support::writeVectorArchive(
        path,
        {{"roads",
          {{"kind", "major_road"}, {"name", "样例大道"}},
          {offset(centre, -1000, 150), offset(centre, 1000, 150)}},
         {"places", {{"kind", "locality"}, {"name", "示例镇"}}, {offset(centre, 0, 1500)}},
         // Unnamed, so that the map has tiles all the way between.
         {"roads", {{"kind", "path"}}, {offset(centre, 0, -1000), offset(centre, 0, 2000)}}},
        {15});
    const streets::StreetFinder finder([path] { return streets::vectorMapsOnMachine(path, ""); });
    // Read from the written file and not typed in, since the package is new on each run.
    const std::string date = streets::fileDate(path);
    const LonLat far = offset(centre, 30000, 0);
    const LonLat quiet = offset(centre, 0, -700);
    struct Case {
        const char* what;
        LonLat at;
        double accuracyMetres;
        std::optional<std::string> line;
    };
    // The quiet point is 700 m south: the road is 850 m away, past the 500 m limit, while the town
    // is 700 + 1500 = 2200 m away. The far point lies 30 km east, where the package has no tiles.
    const Case cases[] = {
        {"a road and a town near", centre, 800,
         "street 样例大道, 150 m away; locality 示例镇, 1.5 km away (map 测试地图 of " + date +
             ")"},
        {"only the town near", quiet, 800,
         "street none within 500 m; locality 示例镇, 2.2 km away (map 测试地图 of " + date + ")"},
        {"too wide a cell", centre, 3000,
         "street none: a position known to ±3.0 km names no street"},
        {"no map there", far, 800, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The position takes latitude first, the reverse of LonLat's order.
        EXPECT_EQ(streetLine(finder, {c.at.lat, c.at.lon}, c.accuracyMetres), c.line);
    }
}

}  // namespace
}  // namespace cellspot::cli
