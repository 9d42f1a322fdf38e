// The cell layer's tiles as the service gives them: kept for a generation of the database,
// made afresh (every cell's point read again) for the next one, and refused with a reason
// for an address or a filter it cannot read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../celldb/temp_dir.h"
#include "../celltiles/decoded_tile.h"
#include "celldb/importer.h"
#include "service/cell_layer.h"

namespace cellspot::service {
namespace {

using celldb::testing_support::kHeader;
using celldb::testing_support::TempDir;
using celltiles::testing_support::clusteredCount;
using celltiles::testing_support::decodedTile;

// Hangzhou's zoom-4 tile.
constexpr const char* kFarTile = "/cells/4/13/6.mvt";
constexpr basemap::TileAddress kFarAddress{4, 13, 6};

web::HttpRequest tileRequest(const std::string& target) {
    web::HttpRequest request;
    request.method = "GET";
    request.target = target;
    const auto question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? "" : target.substr(question + 1);
    return request;
}

std::string cellRows(int first, int count, const char* radio) {
    std::string rows;
    for (int i = first; i < first + count; ++i) {
        rows += std::string(radio) + ",460,0,1," + std::to_string(i) + ",," +
                std::to_string(120.1 + 0.001 * i) + ",30.2,500,3,1,1500000000,1700000000,0\n";
    }
    return rows;
}

class CellLayerTest : public testing::Test {
  protected:
    void import(const std::string& rows) {
        celldb::CellDatabase database =
            celldb::CellDatabase::openForImport(dir.file("cells.sqlite"));
        (void)celldb::importDumps(database, {dir.write("dump.csv", kHeader + rows)});
    }

    std::int64_t countIn(const web::HttpResponse& response) {
        EXPECT_EQ(response.status, 200) << response.body;
        return clusteredCount(decodedTile(response.body, kFarAddress, dir.file("tile.mvt")));
    }

    TempDir dir;
};

TEST_F(CellLayerTest, ANewGenerationCountsTheCellsAfresh) {
    import(cellRows(0, 30, "LTE"));
    CellLayer layer(dir.file("cells.sqlite"), 24);
    EXPECT_EQ(layer.kept(tileRequest(kFarTile), 1), nullptr);
    EXPECT_EQ(countIn(layer.answer(tileRequest(kFarTile), 1)), 30);
    ASSERT_NE(layer.kept(tileRequest(kFarTile), 1), nullptr);

    import(cellRows(30, 12, "NR"));
    // The generation before still has its tile; the next one counts every cell again, with
    // or without a filter.
    EXPECT_EQ(countIn(*layer.kept(tileRequest(kFarTile), 1)), 30);
    EXPECT_EQ(layer.kept(tileRequest(kFarTile), 2), nullptr);
    EXPECT_EQ(countIn(layer.answer(tileRequest(kFarTile), 2)), 42);
    EXPECT_EQ(countIn(layer.answer(tileRequest(std::string(kFarTile) + "?radio=NR"), 2)), 12);
}

TEST_F(CellLayerTest, AnAddressOrFilterItCannotReadIsRefusedWithTheReason) {
    import(cellRows(0, 3, "LTE"));
    CellLayer layer(dir.file("cells.sqlite"), 24);
    struct Case {
        const char* target;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"/cells/4/13/6.png", "a cell tile's address is /cells/{z}/{x}/{y}.mvt"},
        {"/cells/4/16/6.mvt", "no such tile: 4/16/6"},
        {"/cells/4/13/6.mvt?radio=5G", "radio “5G” is none of GSM, UMTS, CDMA, LTE, NR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const web::HttpResponse response = layer.answer(tileRequest(c.target), 1);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.body, c.reason);
    }
}

}  // namespace
}  // namespace cellspot::service
