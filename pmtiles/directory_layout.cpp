/*
 * Turns a sorted entry list into compressed directory bytes, then computes where each section of
 * the archive starts. layOutDirectories() must come first, because headerFor() chains its offsets
 * from the compressed sizes of the root and the leaves. Neither touches a file; the caller must
 * write the sections in the order the header gives them.
 */
#include "directory_layout.h"

#include <algorithm>

namespace cellspot::pmtiles {
namespace {

// Leaves start at this many entries and grow until the root fits its budget.
constexpr std::size_t kFirstLeafEntries = 4'096;

}  // namespace

DirectoryLayout layOutDirectories(const std::vector<Entry>& entries, std::size_t rootBudget) {
    DirectoryLayout layout;
    layout.root = gzip(writeDirectory(entries));
    std::size_t leafEntries = kFirstLeafEntries;
    // Skipped when one flat root fits, which keeps the leaves empty. Otherwise each pass rebuilds
    // the leaves from scratch at a larger size, since fewer leaves mean fewer root entries.
    while (layout.root.size() > rootBudget) {
        std::vector<Entry> rootEntries;
        layout.leaves.clear();
        for (std::size_t first = 0; first < entries.size(); first += leafEntries) {
            const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
            const auto end = entries.begin() + static_cast<std::ptrdiff_t>(
                                                   std::min(first + leafEntries, entries.size()));
            const std::string leaf = gzip(writeDirectory(std::vector<Entry>(begin, end)));
            // Run length 0 marks an entry that points to a leaf. Its offset counts from the start
            // of the leaf section, so it is taken before the leaf is appended.
            rootEntries.push_back(
                {begin->tileId, layout.leaves.size(), static_cast<std::uint32_t>(leaf.size()), 0});
            layout.leaves += leaf;
        }
        layout.root = gzip(writeDirectory(rootEntries));
        // Grows by about a fifth: 4,096 becomes 4,916.
        leafEntries += leafEntries / 5 + 1;
    }
    return layout;
}

Header headerFor(const DirectoryLayout& directories, std::size_t metadataLength,
                 const std::vector<Entry>& entries, std::uint64_t tileContents,
                 std::uint64_t tileDataLength) {
    Header header;
    header.rootOffset = kHeaderBytes;
    header.rootLength = directories.root.size();
    header.metadataOffset = header.rootOffset + header.rootLength;
    header.metadataLength = metadataLength;
    header.leafOffset = header.metadataOffset + header.metadataLength;
    header.leafLength = directories.leaves.size();
    header.tileDataOffset = header.leafOffset + header.leafLength;
    header.tileDataLength = tileDataLength;
    for (const Entry& entry : entries) {
        header.addressedTiles += entry.runLength;
    }
    header.tileEntries = entries.size();
    header.tileContents = tileContents;
    header.clustered = true;
    header.internalCompression = Compression::Gzip;
    return header;
}

}  // namespace cellspot::pmtiles
