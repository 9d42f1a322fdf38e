/*
 * Builds region files byte by byte as strings and hands them to parseRegions, so the expected
 * layout is spelled out here. littleEndian and text make the fields, region and formerDistrict
 * join them into records, and the tests put CSPLACE1 in front. Sound input is compared field by
 * field; damaged input must throw std::runtime_error, and the table of cases also checks the
 * message.
 */
#include <gtest/gtest.h>

#include <vector>

#include <string>

#include "places/region_file.h"

namespace cellspot::places {
namespace {

// Lowest byte first: 2020 in width 2 is 0x07E4 and gives E4 07. Bytes above the width are dropped.
// Width must not pass 4, since shifting a 32-bit value by 32 is undefined.
std::string littleEndian(std::uint32_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
    return bytes;
}

// The two-byte prefix counts bytes, not characters: 中国 gets 6 in UTF-8.
std::string text(const std::string& value) {
    return littleEndian(value.size(), 2) + value;
}

// A region of `kind` named 中国/CN with one ring of `points` points on a diagonal.
std::string region(std::uint32_t kind, std::uint32_t points) {
    std::string bytes = littleEndian(kind, 1) + text("中国") + text("CN");
    // Empty texts hold the places where formerDistrict puts province and city with their codes.
    for (int i = 0; i < 4; ++i) {
        bytes += text("");
    }
    bytes += littleEndian(1, 4) + littleEndian(points, 4);
    for (std::uint32_t i = 0; i < points; ++i) {
        // Longitude first, then latitude: three points give (0, 0), (10'000'000, 10'000'000) and
        // (20'000'000, 0), so swapped coordinates would show in the box's highest latitude.
        bytes += littleEndian(i * 10'000'000, 4) + littleEndian((i % 2) * 10'000'000, 4);
    }
    return bytes;
}

TEST(RegionFileTest, ReadsRegionsAndRefusesDamagedFiles) {
    const std::vector<Region> regions = parseRegions("CSPLACE1" + region(0, 3), "ok.bin");
    ASSERT_EQ(regions.size(), 1U);
    EXPECT_EQ(regions[0].place.country, "中国");
    EXPECT_EQ(regions[0].rings[0].points[1].lon, 10'000'000);
    EXPECT_EQ(regions[0].box.high.lat, 10'000'000);

    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const std::string whole = "CSPLACE1" + region(0, 3);
    // The cut-short case loses 3 bytes, which leaves the last latitude one of its four.
    const std::vector<Case> cases = {
        {"another file", "PK\x03\x04 something", "no CSPLACE1 header"},
        {"cut short", whole.substr(0, whole.size() - 3), "cut short"},
        {"a ring of two points", "CSPLACE1" + region(0, 2), "fewer than 3 points"},
        {"unknown kind", "CSPLACE1" + region(7, 3), "unknown region kind 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            (void)parseRegions(c.bytes, "places.bin");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("places.bin: "), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
    EXPECT_THROW((void)readRegionFile("/nonexistent/places.bin"), std::runtime_error);
}

// A district of 2020 that the current list no longer has, on a three-point ring.
std::string formerDistrict() {
    std::string bytes = littleEndian(2, 1) + text("中国") + text("CN") + text("浙江省") +
                        text("330000") + text("杭州市") + text("330100") + text("江干区") +
                        text("330104") + littleEndian(2020, 2) + littleEndian(1, 1);
    bytes += littleEndian(1, 4) + littleEndian(3, 4);
    for (std::uint32_t i = 0; i < 3; ++i) {
        bytes += littleEndian(i * 10'000'000, 4) + littleEndian((i % 2) * 10'000'000, 4);
    }
    return bytes;
}

TEST(RegionFileTest, ReadsDistrictsWithTheirYearAndWhetherTheyAreFormer) {
    // Nothing separates the two records, so the second is read correctly only if the first ends at
    // its exact last byte.
    const std::vector<Region> regions =
        parseRegions("CSPLACE1" + region(1, 3) + formerDistrict(), "ok.bin");
    ASSERT_EQ(regions.size(), 2U);
    EXPECT_EQ(regions[1].kind, RegionKind::District);
    EXPECT_EQ(regions[1].place.city, "杭州市");
    EXPECT_EQ(regions[1].place.district, "江干区");
    EXPECT_EQ(regions[1].place.districtCode, "330104");
    EXPECT_EQ(regions[1].place.districtYear, 2020);
    EXPECT_TRUE(regions[1].place.districtFormer);
    EXPECT_EQ(regions[1].rings[0].points.size(), 3U);
    // A prefecture carries no district.
    EXPECT_TRUE(regions[0].place.district.empty());
    const std::string district = "CSPLACE1" + formerDistrict();
    // The header and the fields up to the city code take 59 bytes, so the cut falls inside the
    // two-byte length of the district name.
    EXPECT_THROW((void)parseRegions(district.substr(0, 60), "cut.bin"), std::runtime_error);
}

}  // namespace
}  // namespace cellspot::places
