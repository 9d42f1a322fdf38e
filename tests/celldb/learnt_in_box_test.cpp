/*
 * Checks that learnt cells are found by a latitude and longitude box and come back in the same row
 * form as cells from a dump. The fixture imports one dump cell, then inserts five learnt cells
 * straight into the table, so both sources sit in one database file. The tests query through a
 * LearntInBox made on that database's connection, and the last one uses an empty in-memory
 * database instead.
 */
#include "celldb/learnt_in_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "celldb/cell_database.h"
#include "celldb/importer.h"
#include "temp_dir.h"

namespace cellspot::celldb {
namespace {

using testing_support::kHeader;
using testing_support::TempDir;

// Learnt cells on both sides of the 180th meridian and of the prime meridian, and one that a
// dump also holds.
class LearntInBoxTest : public testing::Test {
  protected:
    // The import runs before the inserts. Cell 5 ends up in both sources under the same key (460,
    // 0, 1, 5, LTE), which lets the tests see that a cell the dump holds is left out.
    void SetUp() override {
        (void)importDumps(database,
                          {dir.write("dump.csv", kHeader + "LTE,460,0,1,5,,0.5,10.0,500,3,1,"
                                                           "1500000000,1700000000,0\n")});
        learn(1, 10.0, 179.5);
        learn(2, 10.0, -179.5);
        learn(3, 10.0, 0.2);
        learn(4, 40.0, 179.5);
        learn(5, 10.0, 0.5);  // in the dump too
    }

    // The fixed values test the conversion to a dump row: range 250.4 reads as 250, and the
    // millisecond times 1600000000000 and 1690000000999 read as whole seconds, the last one cut to
    // 1690000000, not rounded up.
    void learn(int cell, double lat, double lon) {
        database.connection().execute(
            ("INSERT INTO learnt_cells VALUES (460, 0, 1, " + std::to_string(cell) + ", 'LTE', " +
             std::to_string(lat) + ", " + std::to_string(lon) +
             ", NULL, NULL, 250.4, 0, 7, 0, 1600000000000, 1690000000999, 0, NULL)")
                .c_str());
    }

    std::vector<std::int64_t> cellsIn(const LatLonBox& box) {
        LearntInBox learnt(database.connection());
        std::vector<std::int64_t> cells;
        for (const CellRow& row : learnt.cells(box)) {
            cells.push_back(row.cell);
        }
        // Sorting frees the expectations from the order in which the rows are returned.
        std::ranges::sort(cells);
        return cells;
    }

    TempDir dir;
    // Declared after dir, so it is opened once the folder exists and destroyed before the folder
    // is removed.
    CellDatabase database = CellDatabase::openForImport(dir.file("cells.sqlite"));
};

// A box is south, west, north, east. West greater than east means it crosses the 180th meridian:
// {9, 179, 11, -179} takes 179.5 and -179.5 but not cell 4, whose latitude is 40.
TEST_F(LearntInBoxTest, ABoxHoldsTheLearntCellsNoDumpHolds) {
    struct Case {
        const char* name;
        LatLonBox box;
        std::vector<std::int64_t> cells;
    };
    const std::vector<Case> cases = {
        {"across the 180th meridian", {9, 179, 11, -179}, {1, 2}},
        {"east of it alone", {9, 179, 11, 180}, {1}},
        {"across the prime meridian, the dump's cell left out", {9, -1, 11, 1}, {3}},
        {"edges included", {10, 0.2, 10, 0.2}, {3}},
        {"the whole world", {-90, -180, 90, 180}, {1, 2, 3, 4}},
        {"nowhere near", {-50, 10, -40, 20}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cellsIn(c.box), c.cells);
    }
}

TEST_F(LearntInBoxTest, ALearntCellReadsAsADumpRow) {
    LearntInBox learnt(database.connection());
    const std::vector<CellRow> rows = learnt.cells({39, 179, 41, 180});
    ASSERT_EQ(rows.size(), 1U);
    const CellRow& row = rows.front();
    EXPECT_EQ(row.radio, "LTE");
    EXPECT_EQ(row.mcc, 460);
    EXPECT_EQ(row.net, 0);
    EXPECT_EQ(row.area, 1);
    EXPECT_EQ(row.cell, 4);
    EXPECT_DOUBLE_EQ(row.lat, 40.0);
    EXPECT_DOUBLE_EQ(row.lon, 179.5);
    EXPECT_EQ(row.range, 250);
    EXPECT_EQ(row.samples, 7);
    EXPECT_EQ(row.created, 1'600'000'000);
    EXPECT_EQ(row.updated, 1'690'000'000);
}

// The in-memory database has no tables at all, so a missing learnt_cells table has to read as no
// cells and not as an error.
TEST(LearntInBox, AFileWithoutLearntCellsHasNone) {
    const Connection connection(":memory:", Connection::Mode::ReadWriteCreate);
    LearntInBox learnt(connection);
    EXPECT_TRUE(learnt.cells({-90, -180, 90, 180}).empty());
}

}  // namespace
}  // namespace cellspot::celldb
