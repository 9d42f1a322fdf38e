// The archive written while its tiles arrive: the same file as ArchiveWriter makes of the
// same tiles, whatever order and pieces the bytes come in, and refusals of bad plans.
#include "pmtiles/planned_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "../celldb/temp_dir.h"
#include "pmtiles/archive_reader.h"
#include "pmtiles/archive_writer.h"

namespace cellspot::pmtiles {
namespace {

using celldb::testing_support::readWholeFile;
using celldb::testing_support::TempDir;

// Tiles as a region holds them: runs of ids that show one content, contents given by index.
struct Region {
    const char* why;
    std::vector<PlannedTile> tiles;
    std::vector<std::string> contents;
};

// The text opens with the index, so contents of different indexes differ, and the padding letter
// follows the index modulo 26. Taking the larger of the two sizes keeps that opening from being
// cut when the length asked for is shorter. Index 27 with length 20 gives "content 27 ", 11 bytes,
// and then nine times 'b'.
std::string contentBytes(std::size_t index, std::size_t length) {
    std::string bytes = "content " + std::to_string(index) + " ";
    bytes.resize(std::max(bytes.size(), length), static_cast<char>('a' + index % 26));
    return bytes;
}

// Sea tiles use content 0, which is put in front of the others at the end, so the indexes stored
// in the loop already allow for that shift by one. The fixed seed makes the lengths, and so the
// archive, the same on each run.
Region manyTiles(std::size_t count) {
    Region region{"enough tiles for leaf directories", {}, {}};
    std::mt19937 random(7);
    for (std::size_t i = 0; i < count; ++i) {
        // Every third id shows one shared sea tile; ids skip now and then.
        const std::uint64_t id = 100 + i * 2 + i % 5;
        // The ids run 100, 103, 106, 109, 112 and then step back to 110, so this region too is out
        // of order. None repeats: within five steps the distances from 100 end in 0, 3, 6, 9 and
        // 2, and the next five start 10 higher.
        if (i % 3 == 0) {
            region.tiles.push_back({id, 1, 0});
            continue;
        }
        region.contents.push_back(contentBytes(region.contents.size() + 1, 20 + random() % 300));
        // The size after the push is one more than the position just filled, which is where the
        // content lies once the sea is inserted in front. The first content pushed sits at 0 now,
        // gets index 1 here, and ends at 1.
        region.tiles.push_back({id, 1, region.contents.size()});
    }
    region.contents.insert(region.contents.begin(), "the sea");
    return region;
}

// MissingOrStrayBytesAreRefused picks its region from this table by position, so a new row belongs
// after the fourth, or that test has to change too.
std::vector<Region> regions() {
    return {
        {"one tile", {{0, 1, 0}}, {"world"}},
        {"a run given as one entry", {{1, 4, 0}, {0, 1, 1}}, {"sea", "world"}},
        {"runs of one content that meet are one run",
         {{3, 1, 0}, {1, 2, 0}, {0, 1, 1}, {4, 1, 2}},
         {"sea", "world", "land"}},
        {"a content shown far apart is stored once",
         {{0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {3, 1, 1}, {21, 1, 1}},
         {"world", "sea", "land"}},
        {"tiles given in no order",
         {{21, 1, 3}, {5, 1, 2}, {0, 1, 0}, {1, 3, 1}},
         {"z0", "z1", "z2", "z3"}},
        manyTiles(30'000),
    };
}

// The plan holds the contents' lengths and none of their bytes. The lengths keep the order of the
// region's contents, because a tile's content number indexes both lists.
ArchivePlan planOf(const Region& region) {
    ArchivePlan plan;
    plan.tileType = TileType::Mvt;
    plan.tileCompression = Compression::Gzip;
    plan.tiles = region.tiles;
    for (const std::string& content : region.contents) {
        plan.contentLengths.push_back(static_cast<std::uint32_t>(content.size()));
    }
    plan.metadata = R"({"name":"杭州市"})";
    plan.bounds = {119.5, 29.5, 120.5, 30.5};
    plan.center = {1, 120, 30};
    return plan;
}

// The same tiles through ArchiveWriter, which holds them all before it writes.
std::string writtenWhole(const Region& region, const std::string& path) {
    const ArchivePlan plan = planOf(region);
    ArchiveWriter writer(plan.tileType, plan.tileCompression);
    // ArchiveWriter is given single ids here, so a run is spelled out: {1, 4, 0} becomes four
    // calls, for ids 1, 2, 3 and 4, with the same bytes. The tiles go in as the region lists them,
    // sorted or not.
    for (const PlannedTile& tile : region.tiles) {
        for (std::uint32_t i = 0; i < tile.runLength; ++i) {
            writer.add(tile.tileId + i, region.contents[tile.content]);
        }
    }
    writer.setMetadata(plan.metadata);
    writer.setBounds(plan.bounds);
    writer.setCenter(plan.center);
    (void)writer.write(path);
    return readWholeFile(path);
}

TEST(PlannedArchiveTest, WritesTheFileArchiveWriterWritesWhateverOrderTheBytesComeIn) {
    const TempDir dir;
    std::mt19937 random(11);
    for (const Region& region : regions()) {
        SCOPED_TRACE(region.why);
        const std::string expected = writtenWhole(region, dir.file("whole.pmtiles"));
        for (const bool shuffled : {false, true}) {
            SCOPED_TRACE(shuffled ? "contents in random order, in random pieces"
                                  : "contents in order, whole");
            const std::string path = dir.file("planned.pmtiles");
            PlannedArchiveWriter writer(path, planOf(region));
            // Holds content indexes, not bytes: shuffling it changes when a content is written,
            // while its number in the plan stays the same.
            std::vector<std::size_t> order(region.contents.size());
            for (std::size_t i = 0; i < order.size(); ++i) {
                order[i] = i;
            }
            if (shuffled) {
                std::shuffle(order.begin(), order.end(), random);
            }
            for (const std::size_t content : order) {
                const std::string_view bytes = region.contents[content];
                // Within a content the pieces still go from front to back. substr cuts the last
                // one short and the step is cut to match: for 5 bytes and pieces of 4 and 6, the
                // writes cover bytes 0 to 3 and byte 4, and the position ends at 5.
                for (std::size_t at = 0; at < bytes.size();) {
                    const std::size_t piece = shuffled ? 1 + random() % 7 : bytes.size();
                    writer.write(content, at, bytes.substr(at, piece));
                    at += std::min(piece, bytes.size() - at);
                }
            }
            const Header header = writer.finish();
            // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files,
            // as EXPECT_EQ would.
            EXPECT_TRUE(readWholeFile(path) == expected) << "the file differs from ArchiveWriter's";
            const ArchiveReader reader(path);
            EXPECT_EQ(reader.header(), header);
            // Just the generated region has this many tiles; the hand-written ones have five at
            // most.
            if (region.tiles.size() > 10'000) {
                EXPECT_GT(header.leafLength, 0U) << "the root would not fit alone";
            }
            // Last in the order given, not the highest id: where tiles are listed as 21, 5, 0 and
            // 1, this looks up id 1.
            const PlannedTile& last = region.tiles.back();
            EXPECT_EQ(reader.tile(last.tileId), region.contents[last.content]);
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            // The mask drops the file type bits that st_mode also carries. What is left must be
            // read and write for the owner and nothing for others.
            EXPECT_EQ(status.st_mode & 0777, 0600U) << "a region is its user's alone";
        }
    }
}

TEST(PlannedArchiveTest, RefusesPlansThatMakeNoArchive) {
    const TempDir dir;
    struct Case {
        const char* why;
        std::vector<PlannedTile> tiles;
        std::vector<std::uint32_t> lengths;
    };
    // tileId(31, 0, 0) is the first id of zoom 31, which has 4^31 = 2^62 tiles, so the sum is the
    // first id after that zoom.
    const std::uint64_t beyondZoom31 = tileId(31, 0, 0) + (std::uint64_t{1} << 62);
    // Rows break one rule apiece and are otherwise in order, so a refusal can be traced to its
    // rule. In the row with an id given twice, the run {1, 3, 0} covers ids 1 to 3 and the second
    // tile claims 3 again.
    const std::vector<Case> cases = {
        {"no tile", {}, {}},
        {"an empty run", {{0, 0, 0}}, {5}},
        {"an id beyond zoom 31", {{beyondZoom31, 1, 0}}, {5}},
        {"a content not listed", {{0, 1, 1}}, {5}},
        {"an empty content", {{0, 1, 0}}, {0}},
        {"an id given twice", {{1, 3, 0}, {3, 1, 1}}, {5, 6}},
        {"a content no tile shows", {{0, 1, 0}}, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ArchivePlan plan;
        plan.tiles = c.tiles;
        plan.contentLengths = c.lengths;
        // The constructor itself must throw: no byte has been written and finish is never reached.
        EXPECT_THROW(PlannedArchiveWriter(dir.file("bad.pmtiles"), plan), std::invalid_argument);
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.pmtiles"))) << "no file is made";
    }
}

TEST(PlannedArchiveTest, MissingOrStrayBytesAreRefused) {
    const TempDir dir;
    // Its contents are "world", "sea" and "land", of 5, 3 and 4 bytes. The stray positions below
    // and the counts 8 and 12 in the last check depend on these lengths.
    const Region region = regions()[3];
    struct Case {
        const char* why;
        std::size_t content;
        std::uint64_t at;
        std::size_t length;
    };
    // Bytes 3 to 5 of a content of 5 run one past its end; position 10 lies beyond the 3 bytes of
    // content 1; and 3 is one past the last index, 2.
    const std::vector<Case> strays = {
        {"past the content's end", 0, 3, 3},
        {"starting past its end", 1, 10, 1},
        {"a content not listed", 3, 0, 1},
    };
    for (const Case& c : strays) {
        SCOPED_TRACE(c.why);
        PlannedArchiveWriter writer(dir.file("stray.pmtiles"), planOf(region));
        EXPECT_THROW(writer.write(c.content, c.at, std::string(c.length, 'x')), std::out_of_range);
    }
    PlannedArchiveWriter writer(dir.file("short.pmtiles"), planOf(region));
    // Contents 0 and 1 bring 5 + 3 = 8 bytes, and content 2 with its 4 bytes is left out on
    // purpose.
    writer.write(0, 0, region.contents[0]);
    writer.write(1, 0, region.contents[1]);
    try {
        (void)writer.finish();
        // Reached when finish returns without throwing. The try block is used in place of
        // EXPECT_THROW because the message is checked as well as the type.
        ADD_FAILURE() << "an archive with a tile never given was finished";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("got 8 of its 12 tile bytes"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace cellspot::pmtiles
