// The header and directories against bytes laid out by hand from the PMTiles v3 format's
// description, not by our writer: a field written to the wrong place, or two fields
// swapped alike in the reader and the writer, fails here though every round trip passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pmtiles/pmtiles_format.h"

namespace cellspot::pmtiles {
namespace {

// Little-endian fields, as the format stores them.
class Bytes {
  public:
    Bytes& u8(std::uint8_t value) {
        text_.push_back(static_cast<char>(value));
        return *this;
    }
    Bytes& u64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            u8(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    Bytes& i32(std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) {
            u8(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
        return *this;
    }
    Bytes& text(const std::string& value) {
        text_ += value;
        return *this;
    }
    [[nodiscard]] const std::string& str() const { return text_; }

  private:
    std::string text_;
};

// Every field holds a value no other field holds, so any two swapped show.
std::string handMadeHeader() {
    Bytes b;
    b.text("PMTiles").u8(3);
    b.u64(127).u64(211).u64(338).u64(45).u64(383).u64(96);  // root, metadata, leaves
    b.u64(479).u64(123456).u64(7001).u64(6002).u64(5003);   // tile data, three counts
    b.u8(1).u8(2).u8(1).u8(1);                              // clustered, gzip, none, mvt
    b.u8(4).u8(14);                                         // min and max zoom
    b.i32(1'201'234'567).i32(301'234'567);                  // min lon, min lat (e7)
    b.i32(1'207'654'321).i32(305'654'321);                  // max lon, max lat
    b.u8(11).i32(1'204'000'000).i32(-302'500'000);          // centre zoom, lon, lat
    return b.str();
}

TEST(FormatBytesTest, TheHeaderIsReadFromAndWrittenToItsOwnPlaces) {
    const std::string bytes = handMadeHeader();
    ASSERT_EQ(bytes.size(), kHeaderBytes);
    const auto read = readHeader(bytes);
    ASSERT_TRUE(std::holds_alternative<Header>(read)) << std::get<std::string>(read);
    const Header& h = std::get<Header>(read);
    EXPECT_EQ(h.rootOffset, 127U);
    EXPECT_EQ(h.rootLength, 211U);
    EXPECT_EQ(h.metadataOffset, 338U);
    EXPECT_EQ(h.metadataLength, 45U);
    EXPECT_EQ(h.leafOffset, 383U);
    EXPECT_EQ(h.leafLength, 96U);
    EXPECT_EQ(h.tileDataOffset, 479U);
    EXPECT_EQ(h.tileDataLength, 123456U);
    EXPECT_EQ(h.addressedTiles, 7001U);
    EXPECT_EQ(h.tileEntries, 6002U);
    EXPECT_EQ(h.tileContents, 5003U);
    EXPECT_TRUE(h.clustered);
    EXPECT_EQ(h.internalCompression, Compression::Gzip);
    EXPECT_EQ(h.tileCompression, Compression::None);
    EXPECT_EQ(h.tileType, TileType::Mvt);
    EXPECT_EQ(h.minZoom, 4);
    EXPECT_EQ(h.maxZoom, 14);
    EXPECT_DOUBLE_EQ(h.minLon, 120.1234567);
    EXPECT_DOUBLE_EQ(h.minLat, 30.1234567);
    EXPECT_DOUBLE_EQ(h.maxLon, 120.7654321);
    EXPECT_DOUBLE_EQ(h.maxLat, 30.5654321);
    EXPECT_EQ(h.centerZoom, 11);
    EXPECT_DOUBLE_EQ(h.centerLon, 120.4);
    EXPECT_DOUBLE_EQ(h.centerLat, -30.25);

    EXPECT_EQ(writeHeader(h), bytes) << "the writer puts each field where the format does";
}

// A directory as the format lays it out: the entry count, then each column in turn
// (tile id deltas, run lengths, lengths, offsets), each value a varint; an offset is
// written plus one, or as 0 when the entry starts where the one before it ended.
TEST(FormatBytesTest, DirectoriesAreReadFromAndWrittenAsColumnsOfVarints) {
    const std::vector<Entry> entries = {
        {0, 0, 100, 1},     // one tile at the start
        {1, 100, 50, 2},    // ids 1 and 2, right after it: offset written as 0
        {5, 1000, 300, 0},  // a leaf directory for ids from 5, elsewhere
        {200, 20, 7, 130},  // a run of 130 ids, back near the start
    };
    Bytes b;
    b.u8(4);                               // four entries
    b.u8(0).u8(1).u8(4).u8(195).u8(1);     // ids 0, +1, +4, +195 (varint 0xC3 0x01)
    b.u8(1).u8(2).u8(0).u8(130).u8(1);     // run lengths 1, 2, 0, 130 (0x82 0x01)
    b.u8(100).u8(50).u8(172).u8(2).u8(7);  // lengths 100, 50, 300 (0xAC 0x02), 7
    b.u8(1).u8(0).u8(233).u8(7).u8(21);    // offsets 0+1, follows, 1000+1, 20+1
    const std::string bytes = b.str();

    const auto read = readDirectory(bytes, 16);
    ASSERT_TRUE(std::holds_alternative<std::vector<Entry>>(read)) << std::get<std::string>(read);
    EXPECT_EQ(std::get<std::vector<Entry>>(read), entries);
    EXPECT_EQ(writeDirectory(entries), bytes);
}

}  // namespace
}  // namespace cellspot::pmtiles
