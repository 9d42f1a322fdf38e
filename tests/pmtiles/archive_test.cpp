/*
 * Writes PMTiles archives to a temporary folder and reads them back, to check what the writer
 * stores and how the reader answers for present, absent and damaged tiles. Sound archives come
 * from ArchiveWriter; damaged ones are mostly put together by RawArchive, which lets a test choose
 * the root, leaf and tile bytes freely. The reader may refuse an archive when it is opened or
 * later when a tile is read, and the tests tell the two apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "../celldb/temp_dir.h"
#include "pmtiles/archive_reader.h"
#include "pmtiles/archive_writer.h"

namespace cellspot::pmtiles {
namespace {

using celldb::testing_support::readWholeFile;
using celldb::testing_support::TempDir;

// The text names the tile's own coordinates, so a lookup that lands on another tile cannot match.
std::string tileBytes(int zoom, std::uint32_t x, std::uint32_t y) {
    return "tile " + std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string(y);
}

TEST(ArchiveTest, ReadsBackWhatTheWriterWrote) {
    const TempDir dir;
    ArchiveWriter writer(TileType::Png, Compression::None);
    writer.setMetadata(R"({"name":"杭州市","attribution":"© OpenStreetMap contributors"})");
    // Zoom 2 goes in before zooms 1 and 0, against the order of tile ids, yet the header must come
    // out clustered.
    for (std::uint32_t x = 0; x < 4; ++x) {
        for (std::uint32_t y = 0; y < 4; ++y) {
            writer.add(2, x, y, tileBytes(2, x, y));
        }
    }
    // Zoom 1 has ids 1 to 4 for (0,0), (0,1), (1,1), (1,0), so "sea" sits at 1, 2 and 4, and id 3
    // stays free for the absent tile 1/1/1 below.
    writer.add(1, 0, 0, "sea");
    writer.add(1, 0, 1, "sea");  // a run of two with the tile before
    writer.add(1, 1, 0, "sea");  // the same bytes again, not next to it
    writer.add(0, 0, 0, "world");
    const std::string path = dir.file("small.pmtiles");
    const Header written = writer.write(path);

    const ArchiveReader reader(path);
    EXPECT_EQ(reader.header(), written);
    EXPECT_EQ(reader.header().tileType, TileType::Png);
    EXPECT_EQ(reader.header().minZoom, 0);
    EXPECT_EQ(reader.header().maxZoom, 2);
    EXPECT_TRUE(reader.header().clustered);
    // 16 + 3 + 1 tiles can be asked for. The three "sea" tiles share one content, which leaves 16
    // + 1 + 1 = 18.
    EXPECT_EQ(reader.header().addressedTiles, 20U);
    EXPECT_EQ(reader.header().tileContents, 18U);
    EXPECT_EQ(reader.header().leafLength, 0U);
    EXPECT_NEAR(reader.header().minLon, -180, 1e-6);
    EXPECT_NEAR(reader.header().maxLat, 85.0511287, 1e-6);
    EXPECT_EQ(reader.metadata(),
              R"({"name":"杭州市","attribution":"© OpenStreetMap contributors"})");

    struct Case {
        int zoom;
        std::uint32_t x;
        std::uint32_t y;
        std::optional<std::string> bytes;
    };
    // An absent tile is an empty optional, not an error, whether it lies in a gap (1/1/1), above
    // the highest zoom (3/0/0) or off the grid (2/4/0, where x ends at 3).
    const std::vector<Case> cases = {
        {0, 0, 0, "world"},
        {1, 0, 0, "sea"},
        {1, 0, 1, "sea"},
        {1, 1, 0, "sea"},
        {1, 1, 1, std::nullopt},
        {2, 3, 1, tileBytes(2, 3, 1)},
        {2, 0, 0, tileBytes(2, 0, 0)},
        {3, 0, 0, std::nullopt},
        {2, 4, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoom) + "/" + std::to_string(c.x) + "/" +
                     std::to_string(c.y));
        EXPECT_EQ(reader.tile(c.zoom, c.x, c.y), c.bytes);
    }
}

// Irregular ids and sizes, so the directory does not compress away: it needs leaves.
TEST(ArchiveTest, ABigArchiveUsesLeafDirectoriesAndReadsFromManyThreads) {
    const TempDir dir;
    ArchiveWriter writer(TileType::Mvt, Compression::Gzip);
    std::mt19937 random(11);
    std::vector<std::pair<std::uint64_t, std::string>> tiles;
    std::uint64_t id = tileId(10, 0, 0);
    for (int i = 0; i < 40'000; ++i) {
        // Steps of 1 to 50 keep the ids rising and distinct. All 40'000 add at most 2'000'000, so
        // an id plus 1'000'000'000, asked for below, is far beyond the last tile.
        id += 1 + random() % 50;
        std::string bytes(1 + random() % 200, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        tiles.emplace_back(id, bytes);
        writer.add(id, bytes);
    }
    const std::string path = dir.file("big.pmtiles");
    const Header written = writer.write(path);
    EXPECT_GT(written.leafLength, 0U);
    // Header and root together must fit in kRootFetchBytes, which is why the entries move to
    // leaves.
    EXPECT_LE(kHeaderBytes + written.rootLength, kRootFetchBytes);

    // The limit is a quarter of the number of tiles, so the leaves cannot all stay cached while
    // the threads read.
    const ArchiveReader reader(path, ReaderLimits{.cachedLeafEntries = 10'000});
    auto readSome = [&reader, &tiles](std::size_t start) {
        // A stride of 97 with starts 0 to 7 gives the threads different tiles, about 413 each,
        // spread over the whole archive.
        for (std::size_t i = start; i < tiles.size(); i += 97) {
            const auto got = reader.tile(tiles[i].first);
            // An empty optional differs from any string, so one comparison catches both a missing
            // and a wrong tile.
            if (got != tiles[i].second || reader.tile(tiles[i].first + 1000000000ULL)) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::future<bool>> readers;
    for (std::size_t start = 0; start < 8; ++start) {
        readers.push_back(std::async(std::launch::async, readSome, start));
    }
    for (auto& done : readers) {
        EXPECT_TRUE(done.get());
    }
    // The first id is at least one above tileId(10, 0, 0), so the id before it holds no tile.
    EXPECT_EQ(reader.tile(tiles.front().first - 1), std::nullopt);
}

// Builds a file of a header and the parts after it, at the offsets the header names.
struct RawArchive {
    Header header;
    std::string root;
    std::string leaves;
    std::string data;

    // Sets six offset and length fields from the parts, overwriting what a test put there. Other
    // header fields, such as the compression, are kept.
    [[nodiscard]] std::string bytes() {
        header.rootOffset = kHeaderBytes;
        header.rootLength = root.size();
        header.leafOffset = header.rootOffset + header.rootLength;
        header.leafLength = leaves.size();
        header.tileDataOffset = header.leafOffset + header.leafLength;
        header.tileDataLength = data.size();
        return writeHeader(header) + root + leaves + data;
    }
};

RawArchive oneTileArchive() {
    RawArchive raw;
    // An entry is tile id, offset, length and run length: here tile 0, at the start of the tile
    // data, 5 bytes long.
    raw.root = gzip(writeDirectory({{0, 0, 5, 1}}));
    raw.data = "tile!";
    return raw;
}

TEST(ArchiveTest, RefusesDamagedOrHostileArchivesWithAReason) {
    const TempDir dir;
    struct Case {
        const char* why;
        std::string bytes;
        const char* reason;
        bool atOpen = true;  // else when tile 0/0/0 is read
    };
    std::vector<Case> cases;
    {
        std::string bytes = oneTileArchive().bytes();
        bytes[0] = 'X';
        cases.push_back({"bad magic", bytes, "not a PMTiles archive"});
        bytes = oneTileArchive().bytes();
        // The version is the byte after the seven letters of the magic. The truncated case keeps
        // this 2 and must still be reported as cut short.
        bytes[7] = 2;
        cases.push_back({"version 2", bytes, "version 2"});
        cases.push_back({"truncated header", bytes.substr(0, 60), "cut short"});
    }
    {
        RawArchive raw = oneTileArchive();
        std::string bytes = raw.bytes();
        // Changed after bytes(), which would set the offset back; the header is then written anew
        // in front of the old parts.
        raw.header.rootOffset = 1'000'000;
        cases.push_back({"root beyond the file",
                         writeHeader(raw.header) + bytes.substr(kHeaderBytes),
                         "beyond the end of the file"});
    }
    {
        RawArchive raw = oneTileArchive();
        // A leaf that leads to itself: its one entry names its own offset and length.
        for (std::uint32_t length = 1; length < 100; ++length) {
            // Run length 0 makes the entry point to a leaf. The length is itself part of the
            // compressed bytes, so it is found by trial; below 128 it stays a one-byte varint, and
            // the directory is 5 bytes before compression at each try.
            raw.root = gzip(writeDirectory({{0, 0, length, 0}}));
            if (raw.root.size() == length) {
                break;
            }
        }
        raw.leaves = raw.root;
        cases.push_back({"leaf that points to itself", raw.bytes(), "nest deeper", false});
    }
    {
        RawArchive raw = oneTileArchive();
        // One entry, then an id whose bytes all carry the continuation bit: at 7 bits a byte, ten
        // of them already make 70 bits.
        raw.root = gzip(std::string("\x01") + std::string(12, '\xFF'));
        cases.push_back({"directory varints that overflow", raw.bytes(), "beyond 64 bits"});
    }
    {
        RawArchive raw = oneTileArchive();
        // Equal bytes shrink about a thousandfold, so a small file unpacks to 20 MB.
        raw.root = gzip(std::string(20'000'000, '\x01'));
        cases.push_back({"decompressed size bomb", raw.bytes(), "not sound gzip within"});
    }
    {
        RawArchive raw = oneTileArchive();
        raw.root = gzip(writeDirectory({{0, 0, 500, 1}}));
        cases.push_back(
            {"tile length beyond the file", raw.bytes(), "outside the tile data", false});
    }
    {
        RawArchive raw = oneTileArchive();
        // This length is also past the 5 bytes of tile data, but the reason expected is the cap,
        // so the cap has to be reported first.
        raw.root = gzip(writeDirectory({{0, 0, 20'000'000, 1}}));
        cases.push_back({"tile over the cap", raw.bytes(), "more than", false});
    }
    {
        RawArchive raw = oneTileArchive();
        raw.header.internalCompression = Compression::Brotli;
        cases.push_back({"brotli directories", raw.bytes(), "brotli"});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.why);
        const std::string path = dir.write("hostile" + std::to_string(i) + ".pmtiles", c.bytes);
        try {
            const ArchiveReader reader(path);
            // A case marked atOpen must throw in the constructor. If it opens, the assertion
            // leaves the whole test and later cases do not run.
            ASSERT_FALSE(c.atOpen) << "opened";
            (void)reader.tile(0, 0, 0);
            ADD_FAILURE() << "read a tile";
        } catch (const std::runtime_error& error) {
            const std::string reason = error.what();
            EXPECT_NE(reason.find(path), std::string::npos) << reason;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
}

// A damaged leaf costs one decode, however many tiles are asked for under it.
TEST(ArchiveTest, ADamagedLeafIsDecodedOnce) {
    const TempDir dir;
    struct Case {
        const char* why;
        std::string leaf;
        const char* reason;
    };
    const Case cases[] = {
        {"a leaf that is not gzip", "not gzip!!", "not sound gzip"},
        {"a leaf of varints that overflow", gzip(std::string("\x01") + std::string(12, '\xFF')),
         "beyond 64 bits"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.why);
        RawArchive raw = oneTileArchive();
        raw.leaves = c.leaf;
        // The single entry points to a leaf and none follows it, so ids 0 to 199 all lead there.
        raw.root = gzip(writeDirectory({{0, 0, static_cast<std::uint32_t>(c.leaf.size()), 0}}));
        const std::string path = dir.write("leaf" + std::to_string(i) + ".pmtiles", raw.bytes());
        const ArchiveReader reader(path);
        // Taken after opening, so decoding the root is not part of the difference checked below.
        const std::uint64_t atOpen = reader.directoriesDecoded();
        // The failure has to be remembered with its reason: later ids throw the same message
        // without another decode.
        for (std::uint64_t id = 0; id < 200; ++id) {
            try {
                (void)reader.tile(id);
                ADD_FAILURE() << "read tile " << id;
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                    << error.what();
            }
        }
        EXPECT_EQ(reader.directoriesDecoded(), atOpen + 1);
    }
}

TEST(ArchiveTest, OpensOnlyRegularFilesAndNeverWaitsOnAFifo) {
    const TempDir dir;
    const std::string fifo = dir.file("fifo.pmtiles");
    // A plain open of a FIFO for reading waits for a writer, and none comes here. That is why the
    // opening runs on its own thread and is given ten seconds.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.pmtiles");
    std::filesystem::create_directory(folder);
    struct Case {
        std::string path;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {fifo, "a FIFO"},
        {folder, "a folder"},
        {"/dev/null", "a device"},
        {dir.file("missing.pmtiles"), "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto opening = std::async(std::launch::async, [&c] {
            try {
                const ArchiveReader reader(c.path);
                // This text holds neither the path nor a reason, so an archive that opens fails
                // the checks below.
                return std::string("opened");
            } catch (const std::runtime_error& error) {
                return std::string(error.what());
            }
        });
        ASSERT_EQ(opening.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "opening hangs";
        const std::string reason = opening.get();
        EXPECT_NE(reason.find(c.path), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(ArchiveTest, WritesArchivesOthersCanRead) {
    const TempDir dir;
    ArchiveWriter writer(TileType::Mvt, Compression::Gzip);
    writer.add(0, 0, 0, gzip("a vector tile"));
    writer.setBounds({119.5, 29.0, 120.5, 30.5});
    writer.setCenter({8, 120.16, 30.25});
    const std::string path = dir.file("one.pmtiles");
    (void)writer.write(path);
    const std::string bytes = readWholeFile(path);
    const auto header = readHeader(bytes);
    ASSERT_TRUE(std::holds_alternative<Header>(header));
    const Header& h = std::get<Header>(header);
    EXPECT_EQ(h.rootOffset, kHeaderBytes);
    EXPECT_EQ(h.tileCompression, Compression::Gzip);
    EXPECT_DOUBLE_EQ(h.minLon, 119.5);
    EXPECT_DOUBLE_EQ(h.maxLat, 30.5);
    EXPECT_EQ(h.centerZoom, 8);
    // Tile data is the last part, so it must end where the file does.
    EXPECT_EQ(h.tileDataOffset + h.tileDataLength, bytes.size());
    const ArchiveReader reader(path);
    const auto tile = reader.tile(0, 0, 0);
    ASSERT_TRUE(tile.has_value());
    // The reader returns the tile as stored, still gzipped; the 13 bytes of text stay under the
    // limit of 100.
    EXPECT_EQ(gunzip(*tile, 100), "a vector tile");
    // A writer that was given no tiles must refuse to write.
    EXPECT_THROW((void)ArchiveWriter(TileType::Png, Compression::None).write(dir.file("e")),
                 std::runtime_error);
}

}  // namespace
}  // namespace cellspot::pmtiles
