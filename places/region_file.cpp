/*
 * Turns a boundary file into Region values in one forward pass. readRegionFile loads the whole
 * file and parseRegions checks the header, then reads regions until the bytes run out. They all
 * share one ByteReader whose offset moves on with each read, so the order of the calls is the
 * file's layout. Bad content ends the parse with an exception, and no partial list comes back.
 */
#include "region_file.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace cellspot::places {
namespace {

constexpr std::string_view kMagic = "CSPLACE1";
constexpr std::uint8_t kLastKind = static_cast<std::uint8_t>(RegionKind::District);
constexpr std::uint32_t kFormerFlag = 1;

// Reads little-endian values from the file's bytes, failing with the offset it reached.
class ByteReader {
  public:
    ByteReader(std::string_view bytes, std::string_view source) : bytes_(bytes), source_(source) {}

    [[nodiscard]] bool atEnd() const { return offset_ == bytes_.size(); }

    // The result is a view into the input, good only while those bytes live. offset_ never passes
    // the end, so the subtraction cannot wrap.
    std::string_view take(std::size_t count) {
        if (bytes_.size() - offset_ < count) {
            fail("the file is cut short");
        }
        const std::string_view part = bytes_.substr(offset_, count);
        offset_ += count;
        return part;
    }

    // Starts from the last byte, as the lowest comes first in the file: 34 12 (hex) gives 0x12,
    // then 0x1234. A width above 4 would push high bytes out of the value.
    std::uint32_t unsignedNumber(std::size_t width) {
        const std::string_view part = take(width);
        std::uint32_t value = 0;
        for (std::size_t i = width; i-- > 0;) {
            value = (value << 8U) | static_cast<unsigned char>(part[i]);
        }
        return value;
    }

    std::int32_t signedNumber() {
        const std::uint32_t bits = unsignedNumber(4);
        // Copies the bit pattern, so FF FF FF FF comes back as -1.
        std::int32_t value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::string text() { return std::string(take(unsignedNumber(2))); }

    [[noreturn]] void fail(std::string_view what) const {
        throw std::runtime_error(std::string(source_) + ": " + std::string(what) + " at byte " +
                                 std::to_string(offset_));
    }

  private:
    std::string_view bytes_;
    std::string_view source_;
    std::size_t offset_ = 0;
};

Ring readRing(ByteReader& reader) {
    const std::uint32_t count = reader.unsignedNumber(4);
    if (count < 3) {
        reader.fail("a ring has fewer than 3 points");
    }
    std::vector<GridPoint> points;
    points.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t lon = reader.signedNumber();
        points.push_back({lon, reader.signedNumber()});
    }
    return makeRing(std::move(points));
}

Region readRegion(ByteReader& reader) {
    Region region;
    const std::uint32_t kind = reader.unsignedNumber(1);
    if (kind > kLastKind) {
        reader.fail("unknown region kind " + std::to_string(kind));
    }
    region.kind = static_cast<RegionKind>(kind);
    Place& place = region.place;
    for (std::string* field : {&place.country, &place.countryCode, &place.province,
                               &place.provinceCode, &place.city, &place.cityCode}) {
        *field = reader.text();
    }
    if (region.kind == RegionKind::District) {
        place.district = reader.text();
        place.districtCode = reader.text();
        place.districtYear = static_cast<int>(reader.unsignedNumber(2));
        place.districtFormer = (reader.unsignedNumber(1) & kFormerFlag) != 0;
    }
    const std::uint32_t ringCount = reader.unsignedNumber(4);
    // The low and high corners of the rings' boxes are enough to bound the whole region without
    // going over its points again.
    std::vector<GridPoint> corners;
    for (std::uint32_t i = 0; i < ringCount; ++i) {
        region.rings.push_back(readRing(reader));
        corners.push_back(region.rings.back().box.low);
        corners.push_back(region.rings.back().box.high);
    }
    if (!corners.empty()) {
        region.box = boxOf(corners);
    }
    return region;
}

}  // namespace

std::vector<Region> parseRegions(std::string_view bytes, std::string_view source) {
    ByteReader reader(bytes, source);
    // Input shorter than the header gives a shorter piece here, so it fails with this message at
    // byte 0 and not as a file cut short.
    if (bytes.substr(0, kMagic.size()) != kMagic) {
        reader.fail("not a place boundary file (no CSPLACE1 header)");
    }
    (void)reader.take(kMagic.size());
    std::vector<Region> regions;
    while (!reader.atEnd()) {
        Region region = readRegion(reader);
        // A region without rings encloses nothing and its box was never worked out, so it is read
        // past and dropped.
        if (!region.rings.empty()) {
            regions.push_back(std::move(region));
        }
    }
    return regions;
}

std::vector<Region> readRegionFile(const std::string& path) {
    // Opened at its end so that tellg gives the size to allocate.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        throw std::runtime_error("cannot read the place boundaries " + path);
    }
    std::string content(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    if (!file.read(content.data(), static_cast<std::streamsize>(content.size()))) {
        throw std::runtime_error("cannot read the place boundaries " + path);
    }
    return parseRegions(content, path);
}

}  // namespace cellspot::places
