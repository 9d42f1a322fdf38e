/*
 * Checks the building blocks of an archive one at a time: tile ids, the header, directories, the
 * lookup in a directory, and gzip streams. Good values are written and read back, and tables of
 * bad input must be refused. Refusals come in different forms: tileId throws, tileXyz and gunzip
 * return an empty optional, and readHeader and readDirectory return a string with the reason, of
 * which the tests look for a part. Damaged headers start from sampleHeader, while damaged
 * directories are spelled out number by number with varints.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pmtiles/pmtiles_format.h"

namespace cellspot::pmtiles {
namespace {

TEST(TileIdTest, MatchesThePublishedIds) {
    struct Case {
        int zoom;
        std::uint32_t x;
        std::uint32_t y;
        std::uint64_t id;
    };
    // Ids count through one zoom after another, so zoom 1 starts at 1, zoom 2 at 1 + 4 = 5 and
    // zoom 3 at 5 + 16 = 21. Within a zoom they follow a Hilbert curve, hence the order (0,0),
    // (0,1), (1,1), (1,0) at zoom 1.
    const std::vector<Case> cases = {
        {0, 0, 0, 0},
        {1, 0, 0, 1},
        {1, 0, 1, 2},
        {1, 1, 1, 3},
        {1, 1, 0, 4},
        {2, 0, 0, 5},
        {3, 0, 0, 21},
        {12, 3423, 1763, 19'078'479},
        {20, 0, 0, 366'503'875'925},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoom) + "/" + std::to_string(c.x) + "/" +
                     std::to_string(c.y));
        EXPECT_EQ(tileId(c.zoom, c.x, c.y), c.id);
        EXPECT_EQ(tileXyz(c.id), (TileXyz{c.zoom, c.x, c.y}));
    }
}

TEST(TileIdTest, RoundTripsEveryTileOfLowZoomsAndSamplesOfHighOnes) {
    // The first id of the zoom under test. It grows by 4^zoom after each round: 0, 1, 5, 21, 85,
    // 341.
    std::uint64_t expected = 0;
    for (int zoom = 0; zoom <= 5; ++zoom) {
        std::vector<bool> seen(std::size_t{1} << (2 * zoom));
        const std::uint32_t side = 1U << static_cast<unsigned>(zoom);
        for (std::uint32_t x = 0; x < side; ++x) {
            for (std::uint32_t y = 0; y < side; ++y) {
                const std::uint64_t id = tileId(zoom, x, y);
                // These checks stop the test on failure, and their order matters: an id below the
                // zoom's first would wrap in the subtraction, and one past its end would index
                // outside the vector. As many tiles as ids, with no id taken twice, means the
                // zoom's ids are used up exactly.
                ASSERT_GE(id, expected);
                ASSERT_LT(id - expected, seen.size());
                ASSERT_FALSE(seen[id - expected]) << "two tiles share id " << id;
                seen[id - expected] = true;
                ASSERT_EQ(tileXyz(id), (TileXyz{zoom, x, y}));
            }
        }
        expected += seen.size();
    }
    std::mt19937_64 random(7);
    for (int zoom = 6; zoom <= kMaxZoom; ++zoom) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const std::uint64_t side = std::uint64_t{1} << static_cast<unsigned>(zoom);
        // Higher zooms have too many tiles to walk, so three corners and one random tile stand for
        // each. The fixed seed picks the same tiles on every run.
        for (const auto& [x, y] :
             {std::pair{std::uint64_t{0}, std::uint64_t{0}}, std::pair{side - 1, side - 1},
              std::pair{side - 1, 0UL}, std::pair{random() % side, random() % side}}) {
            const auto id =
                tileId(zoom, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            EXPECT_EQ(tileXyz(id), (TileXyz{zoom, static_cast<std::uint32_t>(x),
                                            static_cast<std::uint32_t>(y)}));
        }
    }
}

TEST(TileIdTest, RefusesAddressesOutsideTheGridAndIdsBeyondTheLastZoom) {
    // At zoom 1 the columns are 0 and 1, so x = 2 is the first one outside.
    EXPECT_THROW((void)tileId(1, 2, 0), std::invalid_argument);
    EXPECT_THROW((void)tileId(-1, 0, 0), std::invalid_argument);
    EXPECT_THROW((void)tileId(kMaxZoom + 1, 0, 0), std::invalid_argument);
    // The curve ends in the last column of row 0, as at zoom 1, where (1,0) has the highest id, 4.
    // With x = 2^31 - 1 this is the highest id that still names a tile.
    const std::uint64_t last = tileId(kMaxZoom, 0x7FFFFFFF, 0);
    EXPECT_TRUE(tileXyz(last).has_value());
    EXPECT_FALSE(tileXyz(UINT64_MAX).has_value());
}

// The sections touch without gaps: 127 + 300 = 427, 427 + 80 = 507, 507 + 1000 = 1507. The tile
// data length needs more than 32 bits, the degrees have at most seven decimals, and one latitude
// is negative, so a field cut short or a lost sign shows up in the round trip.
Header sampleHeader() {
    Header h;
    h.rootOffset = 127;
    h.rootLength = 300;
    h.metadataOffset = 427;
    h.metadataLength = 80;
    h.leafOffset = 507;
    h.leafLength = 1000;
    h.tileDataOffset = 1507;
    h.tileDataLength = 1'234'567'890'123;
    h.addressedTiles = 99;
    h.tileEntries = 50;
    h.tileContents = 40;
    h.clustered = true;
    h.internalCompression = Compression::Gzip;
    h.tileCompression = Compression::Gzip;
    h.tileType = TileType::Mvt;
    h.minZoom = 3;
    h.maxZoom = 14;
    h.minLon = 119.7234567;
    h.minLat = 29.1876543;
    h.maxLon = 120.7211111;
    h.maxLat = 30.5666667;
    h.centerZoom = 10;
    h.centerLon = 120.15;
    h.centerLat = -30.27;
    return h;
}

TEST(HeaderTest, RoundTripsEveryField) {
    const Header header = sampleHeader();
    const std::string bytes = writeHeader(header);
    ASSERT_EQ(bytes.size(), kHeaderBytes);
    EXPECT_EQ(bytes.substr(0, 8), std::string("PMTiles\x03", 8));
    const auto read = readHeader(bytes);
    // The reason is streamed just when the assertion fails. That matters because std::get for the
    // string would throw while the variant holds a Header.
    ASSERT_TRUE(std::holds_alternative<Header>(read)) << std::get<std::string>(read);
    EXPECT_EQ(std::get<Header>(read), header);
}

TEST(HeaderTest, RefusesBytesThatAreNoVersion3Header) {
    struct Case {
        const char* why;
        std::string bytes;
        const char* reason;  // a part of the reason given
    };
    const std::string good = writeHeader(sampleHeader());
    // Works on a copy, so the good bytes stay good for the next row.
    auto changed = [&good](std::size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // These four go through writeHeader, which encodes them as they are, so their bytes differ
    // from a good header in the one field changed. Offset 100 lies within the first 127 bytes,
    // UINT64_MAX - 5 plus the tile data length passes 2^64, and minimum zoom 15 is above the
    // maximum, 14.
    Header inside = sampleHeader();
    inside.metadataOffset = 100;
    Header wraps = sampleHeader();
    wraps.tileDataOffset = UINT64_MAX - 5;
    Header noRoot = sampleHeader();
    noRoot.rootLength = 0;
    Header zooms = sampleHeader();
    zooms.minZoom = 15;
    const std::vector<Case> cases = {
        {"empty", "", "cut short"},
        {"truncated", good.substr(0, 126), "cut short"},
        {"bad magic", changed(0, 'Q'), "not a PMTiles archive"},
        {"version 2", changed(7, '\x02'), "version 2"},
        {"metadata inside the header", writeHeader(inside), "inside the header"},
        {"section wraps", writeHeader(wraps), "wrap around"},
        {"no root", writeHeader(noRoot), "no root directory"},
        {"zooms out of order", writeHeader(zooms), "out of order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto read = readHeader(c.bytes);
        ASSERT_TRUE(std::holds_alternative<std::string>(read));
        EXPECT_NE(std::get<std::string>(read).find(c.reason), std::string::npos)
            << std::get<std::string>(read);
    }
}

TEST(DirectoryTest, RoundTripsRunsLeavesAndOffsetsThatFollowOrNot) {
    // Entries read as id, offset, length and run length, and a run length of 0 marks a leaf. In
    // the last case UINT64_MAX - 1 plus 2 wraps to 0, which is the next entry's offset, so a plain
    // sum would take that entry for one that follows directly.
    const std::vector<std::vector<Entry>> cases = {
        {{0, 0, 100, 1}},
        {{1, 0, 10, 1}, {2, 10, 20, 1}, {3, 30, 5, 4}, {10, 0, 10, 2}},  // reuse of offset 0
        {{5, 0, 500, 0}, {90'000, 500, 700, 0}, {1'000'000'000'000, 1200, 1, 0}},  // leaves
        {{UINT64_MAX - 1, UINT64_MAX - 100, UINT32_MAX, 1}},
        {{0, UINT64_MAX - 1, 2, 39}, {41, 0, 54, 8}},  // an end that wraps to the next offset
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // The second argument is the most entries the reader accepts.
        const auto read = readDirectory(writeDirectory(cases[i]), 100);
        ASSERT_TRUE(std::holds_alternative<std::vector<Entry>>(read))
            << std::get<std::string>(read);
        EXPECT_EQ(std::get<std::vector<Entry>>(read), cases[i]);
    }
}

// Puts out seven bits at a time, lowest first, with the high bit set on every byte but a number's
// last. 300 becomes 0xAC 0x02: its low seven bits are 44, plus 0x80, and 300 >> 7 is 2.
std::string varints(const std::vector<std::uint64_t>& values) {
    std::string out;
    for (std::uint64_t value : values) {
        while (value >= 0x80) {
            out.push_back(static_cast<char>((value & 0x7F) | 0x80));
            value >>= 7;
        }
        out.push_back(static_cast<char>(value));
    }
    return out;
}

TEST(DirectoryTest, RefusesDamagedDirectoriesWithAReason) {
    struct Case {
        const char* why;
        std::string bytes;
        const char* reason;
    };
    // The numbers are the entry count, then the id steps, the run lengths, the lengths and the
    // offsets, each as a group. A stored offset is one more than the real one, and 0 means "right
    // after the previous entry". The overlap row {2, 1, 3, 5, 1, ...} thus has ids 1 and 4, and
    // the first run of 5 covers 1 to 5. In the cap row 404 bytes would be enough for 101 entries,
    // so the limit of 100 alone refuses it.
    const std::vector<Case> cases = {
        {"nothing", "", "entry count"},
        {"no entries", varints({0}), "empty"},
        {"count beyond the bytes", varints({1'000'000, 1, 1, 1, 1}), "claims"},
        {"count beyond the cap", varints({101}) + std::string(404, '\x01'), "claims"},
        {"varint beyond 64 bits",
         varints({1}) + std::string(10, '\xFF') + "\x01" + varints({1, 1, 1}), "beyond 64 bits"},
        {"cut short", varints({2, 300, 300, 1, 1, 1, 1, 1}), "cut short"},
        {"ids that do not ascend", varints({2, 5, 0, 1, 1, 1, 1, 1, 0}), "do not ascend"},
        {"ids that wrap", varints({2, UINT64_MAX, 2, 1, 1, 1, 1, 1, 0}), "beyond 64 bits"},
        {"length 0", varints({1, 1, 1, 0, 1}), "length 0"},
        {"length beyond 32 bits", varints({1, 1, 1, 1ULL << 33, 1}), "length"},
        {"run beyond 32 bits", varints({1, 1, 1ULL << 32, 1, 1}), "run length"},
        {"run beyond 64 bits", varints({1, UINT64_MAX - 1, 5, 1, 1}), "goes beyond 64 bits"},
        {"first offset follows nothing", varints({1, 1, 1, 1, 0}), "follows no entry"},
        {"overlapping runs", varints({2, 1, 3, 5, 1, 1, 1, 1, 0}), "overlap"},
        {"bytes after the end", varints({1, 1, 1, 1, 1, 7}), "after its last entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto read = readDirectory(c.bytes, 100);
        ASSERT_TRUE(std::holds_alternative<std::string>(read));
        EXPECT_NE(std::get<std::string>(read).find(c.reason), std::string::npos)
            << std::get<std::string>(read);
    }
}

TEST(DirectoryTest, FindsTilesInRunsAndTheLeafThatWouldHoldThem) {
    // The run of 3 at id 20 covers 20, 21 and 22, so 23 is a miss. A leaf entry has no such end:
    // it answers for the ids up to the next entry, and the last one for those up to UINT64_MAX.
    const std::vector<Entry> tiles = {{10, 0, 5, 1}, {20, 5, 5, 3}, {30, 10, 5, 1}};
    const std::vector<Entry> leaves = {{0, 0, 50, 0}, {1000, 50, 60, 0}};
    struct Case {
        const std::vector<Entry>* directory;
        std::uint64_t id;
        std::optional<Entry> found;
    };
    const std::vector<Case> cases = {
        {&tiles, 9, std::nullopt}, {&tiles, 10, tiles[0]},     {&tiles, 11, std::nullopt},
        {&tiles, 20, tiles[1]},    {&tiles, 22, tiles[1]},     {&tiles, 23, std::nullopt},
        {&tiles, 30, tiles[2]},    {&tiles, 31, std::nullopt}, {&leaves, 0, leaves[0]},
        {&leaves, 999, leaves[0]}, {&leaves, 1000, leaves[1]}, {&leaves, UINT64_MAX, leaves[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        EXPECT_EQ(findEntry(*c.directory, c.id), c.found);
    }
    EXPECT_EQ(findEntry({}, 5), std::nullopt);
}

TEST(GzipTest, RoundTripsAndRefusesDamagedStreamsAndBombs) {
    std::string bytes;
    // 76,800 bytes. 7 is odd, so the pattern passes through all 256 byte values before it repeats.
    for (int i = 0; i < 256 * 300; ++i) {
        bytes.push_back(static_cast<char>(i * 7 % 256));
    }
    const std::string packed = gzip(bytes);
    EXPECT_TRUE(looksGzipped(packed));
    // The limit equals the unpacked size exactly, so output that just fills it must be accepted.
    EXPECT_EQ(gunzip(packed, bytes.size()), bytes);
    EXPECT_EQ(gunzip(gzip(""), 10), std::string());

    std::string corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0x55;
    const std::string bomb = gzip(std::string(50'000'000, '\0'));
    struct Case {
        const char* why;
        std::string bytes;
    };
    // Cutting 5 bytes removes part of the 8-byte trailer and leaves the packed data whole, so the
    // missing end has to be noticed by itself. The bomb is a sound stream whose 50,000,000 bytes
    // go past the limit of 76,800.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"not gzip", "plain text"},
        {"cut short", packed.substr(0, packed.size() - 5)},
        {"corrupt", corrupt},
        {"bytes after the end", packed + "x"},
        {"a size bomb", bomb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(gunzip(c.bytes, bytes.size()), std::nullopt);
    }
}

}  // namespace
}  // namespace cellspot::pmtiles
