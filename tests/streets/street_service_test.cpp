// The street answer in the service's JSON and on its map page, from a vector package the
// settings name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "../basemap/package_test_support.h"
#include "../service/service_fixture.h"
#include "vector_map_builder.h"

namespace cellspot::streets {
namespace {

using celldb::testing_support::TempDir;
using service::testing_support::ServiceFixture;
using testing_support::LonLat;
using testing_support::offset;

// Repeats the coordinates written as text in the dump's rows below; the two must stay equal, or
// the distances to the road and the town no longer hold.
const LonLat kCell{116.397428, 39.90923};

// Shares one MapService among its tests, built over a temporary folder that holds both the cell
// database and the vector package. Requests are handed straight to the service's handler, so no
// server loop or network connection is involved.
class StreetServiceTest : public ServiceFixture {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TempDir>();
        // Two cells stand at the same point and differ in their id and range: 777 with 800 m and
        // 779 with 3000 m. Only the range can therefore explain why one gets a street and the
        // other does not.
        const std::string dump = folder_->write(
            "cells.csv", celldb::testing_support::kHeader +
                             "GSM,460,0,4321,777,,116.397428,39.90923,800,9,1,1600000000,"
                             "1700000000,0\n"
                             "GSM,460,0,4321,779,,116.397428,39.90923,3000,9,1,1600000000,"
                             "1700000000,0\n");
        auto database = celldb::CellDatabase::openForImport(folder_->file("cells.sqlite"));
        (void)celldb::importDumps(database, {dump});
        const std::string package = folder_->file("city.pmtiles");
        // The road has two names, so the answers also show that the Chinese one is taken before
        // the plain "name".
        testing_support::writeVectorArchive(
            package,
            {{"roads",
              {{"kind", "major_road"}, {"name", "Yangli Avenue"}, {"name:zh-Hans", "样例大道"}},
              {offset(kCell, -1000, 150), offset(kCell, 1000, 150)}},
             {"places", {{"kind", "locality"}, {"name", "示例镇"}}, {offset(kCell, 900, 0)}}},
            {14, 15});
        service::ServiceConfig config{service::testing_support::kKey, folder_->file("cells.sqlite"),
                                      service::parseTileSource("pmtiles:" + package)};
        // Nothing creates this folder, so the service runs without region data from it.
        config.regionsFolder = folder_->file("no-regions");
        streetService_ = std::make_unique<service::MapService>(std::move(config));
        // Bound (never started) so that requests to its host and port are its own.
        if (const auto error = streetService_->bind({"127.0.0.1", 0})) {
            // Records the failure without leaving the function, so the tests still run and their
            // own checks report too.
            ADD_FAILURE() << *error;
        }
    }
    // The service goes first, because its database and package lie in the folder.
    static void TearDownTestSuite() {
        streetService_.reset();
        folder_.reset();
    }

    static web::HttpResponse answer(const std::string& path) {
        // The port was chosen by the system at bind (0 asks for a free one), so the request has to
        // ask the service for it.
        return streetService_->handle(
            basemap::testing_support::getRequest(path, streetService_->port()));
    }

    static std::unique_ptr<TempDir> folder_;
    static std::unique_ptr<service::MapService> streetService_;
};

std::unique_ptr<TempDir> StreetServiceTest::folder_;
std::unique_ptr<service::MapService> StreetServiceTest::streetService_;

TEST_F(StreetServiceTest, TheApiNamesTheStreetOfANarrowCellOnly) {
    struct Case {
        const char* what;
        const char* cell;
        const char* where;   // "cells" or "area_estimate"
        const char* street;  // null: none named
        const char* near;
    };
    // No row of the dump has the id 999, though both share its area code 4321, so the service
    // answers with an estimate for the area instead of a cell.
    const Case cases[] = {
        {"a cell of 800 m", "777", "cells", "样例大道", "示例镇 样例大道附近"},
        {"a cell of 3 km", "779", "cells", nullptr, "区域估计"},
        {"an area estimate", "999", "area_estimate", nullptr, "区域估计"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const web::HttpResponse response =
            answer(std::string("/api/cell?mnc=0&lac=4321&cellid=") + c.cell);
        SCOPED_TRACE(response.body);
        const nlohmann::json body = nlohmann::json::parse(response.body);
        // Cells come as a list and the estimate as a single object; both branches give a reference
        // into body, which must stay alive while it is used.
        const nlohmann::json& at =
            std::string(c.where) == "cells" ? body["cells"][0] : body[c.where];
        const nlohmann::json& place = at["place"];
        ASSERT_TRUE(place.is_object()) << response.body;
        EXPECT_EQ(place["near"], c.near);
        // For a null street only the key's null value is checked, as there is no name, distance or
        // source to compare.
        if (c.street == nullptr) {
            EXPECT_TRUE(place["street"].is_null());
            continue;
        }
        EXPECT_EQ(place["street"]["name"], c.street);
        EXPECT_NEAR(place["street"]["distance_m"].get<double>(), 150, 2);
        EXPECT_EQ(place["sources"][0]["map"], "测试地图");
        EXPECT_EQ(place["sources"][0]["credit"], "© OSM");
    }
}

TEST_F(StreetServiceTest, ThePageSaysTheStreetInItsHeadlineAndDetails) {
    // The page's address is built by the program's own functions from the same three numbers a
    // user would give, so the path format is not repeated here.
    const web::HttpResponse page = answer(mapPath(fromUtf8(cellRequest("0", "4321", "777")).text));
    // The distances come from the package: the road is 150 m north of the cell and the town 900 m
    // east.
    for (const std::string part :
         {"示例镇 样例大道附近", "附近道路：样例大道（约 150 米）", "附近地名：示例镇（约 900 米）",
          "道路和地名来自本机地图：测试地图（© OSM）"}) {
        EXPECT_NE(page.body.find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace cellspot::streets
