#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
    // Where progress is kept beside the output (empty: nowhere): a cut that finds progress
    // of the same region from the same source version there goes on from it, and a cut
    // that fails while reading the source keeps the output and its progress for the next.
    std::filesystem::path progressFile;
    std::uint64_t progressEvery = std::uint64_t{1} << 20;  // bytes between saves
    bool restart = false;                                  // never go on from progress
    pid_t pid = 0;                                         // the writer, for the progress
};

struct CutResult {
    std::uint64_t tiles = 0;
    std::uint64_t fileBytes = 0;
    int minZoom = 0;
    int maxZoom = 0;
    Bbox bounds;
    CutEstimate estimate;
    // Things to tell the user: zooms capped, a source that changed and was read again.
    std::vector<std::string> notes;
    std::uint64_t resumedBytes = 0;  // tile bytes already on the disk from an earlier cut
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
    // The output was kept with its progress, for the next cut to go on from.
    bool partKept = false;
    std::uint64_t keptBytes = 0;  // tile bytes in it
};

// Reads the source through `reader` and writes the region to request.output. On any
// failure nothing is left at that path. Directories are read within the local reader's
// limits (each leaf once, a loop refused before it expands), zooms above 20 are capped, the
// box is clipped to the source's bounds, and the region written is checked to open as
// `serve` opens it. A source that changes during the cut is read again once from its
// header; a second change fails (FetchError::Changed). The metadata is the source's with "name",
// "source" (the reader's shown address), "fetched" and, when the source names none,
// "attribution" set; the header's bounds are the region's within the source's.
[[nodiscard]] std::variant<CutResult, CutFailure> cutRegion(RangeReader& reader,
                                                            const CutRequest& request);

}  // namespace cellspot::regionfetch
