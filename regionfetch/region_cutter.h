#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "regionfetch/range_reader.h"
#include "regionfetch/tile_cover.h"

// Cuts a region out of a remote PMTiles v3 archive with byte ranges: the header and root
// directory in one request, the leaf directories the region needs, then the region's tiles
// in few requests, written byte for byte into a new archive of its own as they arrive (the
// region is never held in memory).
namespace cellspot::regionfetch {

// What the region will cost, known once the directories are read.
struct CutEstimate {
    std::uint64_t tiles = 0;       // tile ids in the region that the source has
    std::uint64_t tileBytes = 0;   // distinct tile contents among them
    std::uint64_t requests = 0;    // to fetch them
    std::uint64_t fetchBytes = 0;  // those requests, gaps read through included
};

struct CutRequest {
    Bbox box;
    std::optional<int> maxZoom;    // default: the source's
    std::string name;              // the region's, for its metadata
    std::filesystem::path output;  // written whole here (created 0600), or not at all
    std::string fetchedDay;        // YYYY-MM-DD, UTC, for the metadata
    // Asked before fetching when the tiles exceed askAbove bytes; false stops the cut.
    std::uint64_t askAbove = 200'000'000;
    std::function<bool(const CutEstimate&)> confirm;
    // Told once the directories are read.
    std::function<void(const CutEstimate&)> planned;
};

struct CutResult {
    std::uint64_t tiles = 0;
    std::uint64_t fileBytes = 0;
    int minZoom = 0;
    int maxZoom = 0;
    Bbox bounds;
    CutEstimate estimate;
};

enum class CutError {
    Source,  // the source could not be read: see the fetch failure's kind
    NotAnArchive,
    Damaged,   // directories or sections that do not add up
    Outside,   // the region lies outside the source, or below its zooms
    Declined,  // the size was not confirmed
    Write,     // the output could not be written (a full disk)
};

struct CutFailure {
    CutError kind = CutError::Source;
    std::string message;
    std::optional<FetchError> fetch;  // for CutError::Source
};

// Reads the source through `reader` and writes the region to request.output. On any
// failure nothing is left at that path. The metadata is the source's with "name",
// "source" (the reader's shown address), "fetched" and, when the source names none,
// "attribution" set; the header's bounds are the region's within the source's.
[[nodiscard]] std::variant<CutResult, CutFailure> cutRegion(RangeReader& reader,
                                                            const CutRequest& request);

}  // namespace cellspot::regionfetch
