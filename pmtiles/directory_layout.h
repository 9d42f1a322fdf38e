#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pmtiles/pmtiles_format.h"

// Where the parts of an archive we write go: the header, the root directory, the metadata,
// the leaf directories, then the tile data, in that order, directories gzip-compressed.
namespace cellspot::pmtiles {

struct DirectoryLayout {
    std::string root;    // compressed
    std::string leaves;  // compressed, one after another
};

// The root directory of the tile entries (sorted by id, runs merged), split into leaves
// of a few thousand entries when the root would take more than rootBudget bytes.
[[nodiscard]] DirectoryLayout layOutDirectories(const std::vector<Entry>& entries,
                                                std::size_t rootBudget);

// A header whose sections follow one another in that order, and whose counts are those of
// the entries; the caller sets the rest (types, zooms, bounds, center).
[[nodiscard]] Header headerFor(const DirectoryLayout& directories, std::size_t metadataLength,
                               const std::vector<Entry>& entries, std::uint64_t tileContents,
                               std::uint64_t tileDataLength);

}  // namespace cellspot::pmtiles
