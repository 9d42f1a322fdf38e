/*
 * Converts the archive's header and directories between bytes and structs, and looks up a tile id
 * in a decoded directory. The readers return either the result or a text saying what is wrong,
 * while the writers assume sound input and report nothing. Both sides meet in the little-endian,
 * degree and varint helpers, so a change to one of a pair needs the matching change in the other.
 * Compression is left to the caller: readDirectory() takes decompressed bytes and writeDirectory()
 * returns them uncompressed.
 */
#include "pmtiles_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace cellspot::pmtiles {
namespace {

constexpr std::string_view kMagic = "PMTiles";
constexpr std::uint8_t kVersion = 3;
constexpr double kDegreeUnits = 10'000'000.0;
// A 64-bit value needs ten groups of 7 bits, as nine hold only 63.
constexpr int kMaxVarintBytes = 10;

// Does no bounds check: the caller makes sure that at + width lies within bytes. The lowest byte
// comes first, so 2C 01 reads as 0x012C, or 300.
std::uint64_t readLittle(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over
        // the higher bits.
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

void writeLittle(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
    }
}

double degreesAt(std::string_view bytes, std::size_t at) {
    // The 32-bit pattern is reinterpreted as signed, so western and southern degrees come out
    // negative: 0xFF676980 is -10,000,000 units, or -1 degree.
    const auto units =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(readLittle(bytes, at, 4)));
    return units / kDegreeUnits;
}

void writeDegrees(std::string& out, double degrees) {
    // Clamped before the cast, as converting a double outside the int32 range is undefined. 180
    // degrees gives 1,800,000,000 units, within the limit of 2,147,483,647.
    const double units = std::clamp(std::round(degrees * kDegreeUnits),
                                    double{std::numeric_limits<std::int32_t>::min()},
                                    double{std::numeric_limits<std::int32_t>::max()});
    writeLittle(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(units)), 4);
}

// Why a section of the header is unusable; empty when it is not.
std::string sectionProblem(std::string_view name, std::uint64_t offset, std::uint64_t length) {
    // An empty section holds no bytes, so its offset is not checked.
    if (length == 0) {
        return {};
    }
    if (offset < kHeaderBytes) {
        return "the " + std::string(name) + " starts at byte " + std::to_string(offset) +
               ", inside the header";
    }
    // Written as a subtraction because offset + length could itself wrap and look small.
    if (offset > std::numeric_limits<std::uint64_t>::max() - length) {
        return "the " + std::string(name) + "'s offset and length wrap around";
    }
    return {};
}

// Reads LEB128 varints from a directory, remembering the first problem.
class VarintReader {
  public:
    explicit VarintReader(std::string_view bytes) : bytes_(bytes) {}

    // Takes 7 bits from each byte, lowest group first, until a byte without its top bit: AC 02
    // gives 44 + (2 << 7) = 300. Returns nullopt when the bytes run out or the value needs more
    // than 64 bits; at_ then stays where it stopped, possibly inside a number, so the caller must
    // give up rather than read on.
    std::optional<std::uint64_t> next() {
        std::uint64_t value = 0;
        for (int i = 0; i < kMaxVarintBytes; ++i) {
            if (at_ >= bytes_.size()) {
                return std::nullopt;
            }
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            const std::uint64_t bits = byte & 0x7FU;
            // Nine bytes have filled bits 0 to 62, so the tenth can add bit 63 alone.
            if (i == kMaxVarintBytes - 1 && bits > 1) {
                return std::nullopt;  // beyond 64 bits
            }
            value |= bits << (7 * i);
            if ((byte & 0x80U) == 0) {
                return value;
            }
        }
        return std::nullopt;
    }

    [[nodiscard]] bool atEnd() const { return at_ == bytes_.size(); }
    [[nodiscard]] std::size_t left() const { return bytes_.size() - at_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The inverse of VarintReader::next(): 300 is above 127, so AC goes out first, then 300 >> 7 = 2
// ends it. Zero still takes one byte.
void writeVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80U) {
        out.push_back(static_cast<char>((value & 0x7FU) | 0x80U));
        value >>= 7U;
    }
    out.push_back(static_cast<char>(value));
}

std::string varintProblem(std::string_view column, std::size_t index) {
    return "the directory's " + std::string(column) + " of entry " + std::to_string(index) +
           " is cut short or beyond 64 bits";
}

}  // namespace

std::variant<Header, std::string> readHeader(std::string_view bytes) {
    // The fixed offsets read below rely on this test, as readLittle() checks nothing.
    if (bytes.size() < kHeaderBytes) {
        return "the header is cut short: " + std::to_string(bytes.size()) + " of " +
               std::to_string(kHeaderBytes) + " bytes";
    }
    if (!bytes.starts_with(kMagic)) {
        return std::string("not a PMTiles archive (no \"PMTiles\" at its start)");
    }
    const auto version = static_cast<unsigned char>(bytes[7]);
    if (version != kVersion) {
        return "PMTiles version " + std::to_string(version) + " is not read; only version 3 is";
    }
    Header h;
    h.rootOffset = readLittle(bytes, 8, 8);
    h.rootLength = readLittle(bytes, 16, 8);
    h.metadataOffset = readLittle(bytes, 24, 8);
    h.metadataLength = readLittle(bytes, 32, 8);
    h.leafOffset = readLittle(bytes, 40, 8);
    h.leafLength = readLittle(bytes, 48, 8);
    h.tileDataOffset = readLittle(bytes, 56, 8);
    h.tileDataLength = readLittle(bytes, 64, 8);
    h.addressedTiles = readLittle(bytes, 72, 8);
    h.tileEntries = readLittle(bytes, 80, 8);
    h.tileContents = readLittle(bytes, 88, 8);
    h.clustered = bytes[96] == 1;
    // A byte that no enumerator names is not refused here; nameOf() calls it unknown.
    h.internalCompression = static_cast<Compression>(bytes[97]);
    h.tileCompression = static_cast<Compression>(bytes[98]);
    h.tileType = static_cast<TileType>(bytes[99]);
    h.minZoom = static_cast<unsigned char>(bytes[100]);
    h.maxZoom = static_cast<unsigned char>(bytes[101]);
    h.minLon = degreesAt(bytes, 102);
    h.minLat = degreesAt(bytes, 106);
    h.maxLon = degreesAt(bytes, 110);
    h.maxLat = degreesAt(bytes, 114);
    h.centerZoom = static_cast<unsigned char>(bytes[118]);
    h.centerLon = degreesAt(bytes, 119);
    h.centerLat = degreesAt(bytes, 123);

    // Tiles are found by way of the root directory, so it must have bytes; the other sections may
    // be empty.
    if (h.rootLength == 0) {
        return std::string("the header names no root directory (length 0)");
    }
    for (const auto& [name, offset, length] :
         {std::tuple{"root directory", h.rootOffset, h.rootLength},
          std::tuple{"metadata", h.metadataOffset, h.metadataLength},
          std::tuple{"leaf directory section", h.leafOffset, h.leafLength},
          std::tuple{"tile data section", h.tileDataOffset, h.tileDataLength}}) {
        if (std::string problem = sectionProblem(name, offset, length); !problem.empty()) {
            return problem;
        }
    }
    if (h.minZoom > h.maxZoom || h.maxZoom > kMaxZoom) {
        return "the zooms " + std::to_string(h.minZoom) + " to " + std::to_string(h.maxZoom) +
               " are out of order or beyond " + std::to_string(kMaxZoom);
    }
    return h;
}

// The order of the writes is the format: 8 bytes of magic and version, 11 fields of 8 bytes up to
// byte 96, 4 single bytes, 2 zooms, 16 bytes of bounds from byte 102, then the center, 127 bytes
// in all. readHeader() finds the fields by these fixed offsets, so nothing may be inserted or
// reordered.
std::string writeHeader(const Header& h) {
    std::string out(kMagic);
    out.push_back(static_cast<char>(kVersion));
    for (const std::uint64_t field :
         {h.rootOffset, h.rootLength, h.metadataOffset, h.metadataLength, h.leafOffset,
          h.leafLength, h.tileDataOffset, h.tileDataLength, h.addressedTiles, h.tileEntries,
          h.tileContents}) {
        writeLittle(out, field, 8);
    }
    out.push_back(static_cast<char>(h.clustered ? 1 : 0));
    out.push_back(static_cast<char>(h.internalCompression));
    out.push_back(static_cast<char>(h.tileCompression));
    out.push_back(static_cast<char>(h.tileType));
    // Clamped so that a zoom out of range does not wrap into another one: 256 cast to a byte would
    // be 0.
    out.push_back(static_cast<char>(std::clamp(h.minZoom, 0, 255)));
    out.push_back(static_cast<char>(std::clamp(h.maxZoom, 0, 255)));
    writeDegrees(out, h.minLon);
    writeDegrees(out, h.minLat);
    writeDegrees(out, h.maxLon);
    writeDegrees(out, h.maxLat);
    out.push_back(static_cast<char>(std::clamp(h.centerZoom, 0, 255)));
    writeDegrees(out, h.centerLon);
    writeDegrees(out, h.centerLat);
    return out;
}

// Decodes column by column: the count, then all ids, all run lengths, all lengths and all offsets.
// The first problem ends the reading, so a returned vector has passed every check here.
std::variant<std::vector<Entry>, std::string> readDirectory(std::string_view decompressed,
                                                            std::size_t maxEntries) {
    VarintReader in(decompressed);
    const auto count = in.next();
    if (!count) {
        return std::string("the directory's entry count is cut short or beyond 64 bits");
    }
    if (*count == 0) {
        return std::string("the directory is empty");
    }
    // Each entry takes at least four bytes, one a column: a count beyond that is a lie.
    if (*count > maxEntries || *count > in.left() / 4) {
        return "the directory claims " + std::to_string(*count) + " entries (at most " +
               std::to_string(std::min<std::uint64_t>(maxEntries, in.left() / 4)) + " fit here)";
    }
    // Allocated only after the count was held against maxEntries and the bytes left, so a few
    // bytes cannot claim a huge vector.
    std::vector<Entry> entries(static_cast<std::size_t>(*count));
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto delta = in.next();
        if (!delta) {
            return varintProblem("tile id", i);
        }
        // Only the first delta may be 0, for tile id 0; a later one would repeat an id. Ids 5, 7
        // and 12 are stored as 5, 2 and 5.
        if (i > 0 && *delta == 0) {
            return "the directory's tile ids do not ascend at entry " + std::to_string(i);
        }
        if (*delta > std::numeric_limits<std::uint64_t>::max() - id) {
            return "the directory's tile id of entry " + std::to_string(i) + " is beyond 64 bits";
        }
        id += *delta;
        entries[i].tileId = id;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto run = in.next();
        if (!run || *run > std::numeric_limits<std::uint32_t>::max()) {
            return varintProblem("run length", i);
        }
        entries[i].runLength = static_cast<std::uint32_t>(*run);
        // The last id of a run is tileId + run - 1, which must fit in 64 bits. Run 0, a pointer to
        // a leaf, is left out because run - 1 would wrap.
        if (*run > 0 &&
            entries[i].tileId > std::numeric_limits<std::uint64_t>::max() - (*run - 1)) {
            return "the directory's run of entry " + std::to_string(i) + " goes beyond 64 bits";
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto length = in.next();
        if (!length || *length > std::numeric_limits<std::uint32_t>::max()) {
            return varintProblem("length", i);
        }
        if (*length == 0) {
            return "the directory's entry " + std::to_string(i) + " has length 0";
        }
        entries[i].length = static_cast<std::uint32_t>(*length);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto offset = in.next();
        if (!offset) {
            return varintProblem("offset", i);
        }
        // 0 means right after the entry before; other values are the offset plus 1. After an entry
        // at 100 with length 50, both 0 and 151 give 150.
        if (*offset == 0) {
            if (i == 0) {
                return std::string("the directory's first entry follows no entry (offset 0)");
            }
            const Entry& before = entries[i - 1];
            if (before.offset > std::numeric_limits<std::uint64_t>::max() - before.length) {
                return "the directory's offset of entry " + std::to_string(i) +
                       " is beyond 64 bits";
            }
            entries[i].offset = before.offset + before.length;
        } else {
            entries[i].offset = *offset - 1;
        }
    }
    if (!in.atEnd()) {
        return "the directory has " + std::to_string(in.left()) + " bytes after its last entry";
    }
    // Ids are known to ascend by now, so the subtraction cannot wrap. After an entry at 5 with run
    // 3, the next must start at 8 or above: for 7, 7 - 5 = 2 is below 3. Leaf pointers have no run
    // to overlap.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const Entry& before = entries[i - 1];
        if (before.runLength > 0 && entries[i].tileId - before.tileId < before.runLength) {
            return "the directory's runs overlap at entry " + std::to_string(i);
        }
    }
    return entries;
}

// Entries must be sorted by ascending id, or the unsigned deltas wrap. The columns go out in the
// order readDirectory() takes them in.
std::string writeDirectory(const std::vector<Entry>& entries) {
    std::string out;
    writeVarint(out, entries.size());
    std::uint64_t lastId = 0;
    for (const Entry& entry : entries) {
        writeVarint(out, entry.tileId - lastId);
        lastId = entry.tileId;
    }
    for (const Entry& entry : entries) {
        writeVarint(out, entry.runLength);
    }
    for (const Entry& entry : entries) {
        writeVarint(out, entry.length);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An entry ending at 2^64 is followed by none: the sum would wrap to 0.
        const bool follows = i > 0 &&
                             entries[i - 1].length <= std::numeric_limits<std::uint64_t>::max() -
                                                          entries[i - 1].offset &&
                             entries[i].offset == entries[i - 1].offset + entries[i - 1].length;
        // The first entry has none before it, so its offset is written in full: 0 becomes 1. An
        // entry that points back to an earlier content also gets its offset plus 1.
        writeVarint(out, follows ? 0 : entries[i].offset + 1);
    }
    return out;
}

// A binary search, so entries must be sorted by id, as those from readDirectory() are. A result
// with run length 0 points to a leaf directory that the caller must search next, and the tile may
// still be missing there.
std::optional<Entry> findEntry(const std::vector<Entry>& entries, std::uint64_t tileId) {
    // The last entry whose id is not above the one sought.
    const auto after =
        std::upper_bound(entries.begin(), entries.end(), tileId,
                         [](std::uint64_t id, const Entry& entry) { return id < entry.tileId; });
    // Either there are no entries or the first one already starts above tileId.
    if (after == entries.begin()) {
        return std::nullopt;
    }
    const Entry& candidate = *(after - 1);
    // A leaf pointer takes any id from its own up to the next entry's. For a run at 5 of length 3,
    // id 7 passes with 2 < 3, while id 8 falls in a gap.
    if (candidate.runLength == 0 || tileId - candidate.tileId < candidate.runLength) {
        return candidate;
    }
    return std::nullopt;
}

// A value outside the enumerators, which the casts in readHeader() can bring, matches no case and
// ends at the last return.
std::string_view nameOf(Compression compression) {
    switch (compression) {
        case Compression::None:
            return "none";
        case Compression::Gzip:
            return "gzip";
        case Compression::Brotli:
            return "brotli";
        case Compression::Zstd:
            return "zstd";
        case Compression::Unknown:
            break;
    }
    return "unknown";
}

// Falls back in the same way as the overload for Compression. Jpeg gives the short form with three
// letters.
std::string_view nameOf(TileType type) {
    switch (type) {
        case TileType::Mvt:
            return "mvt";
        case TileType::Png:
            return "png";
        case TileType::Jpeg:
            return "jpg";
        case TileType::Webp:
            return "webp";
        case TileType::Avif:
            return "avif";
        case TileType::Unknown:
            break;
    }
    return "unknown";
}

}  // namespace cellspot::pmtiles
