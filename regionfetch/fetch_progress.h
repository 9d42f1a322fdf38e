#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "regionfetch/tile_cover.h"

// How far a region's fetch got, kept beside its partial file (NAME.pmtiles.part.json) so
// that the next `map get` of the same region from the same version of the source goes on
// where it stopped, even after the process was killed.
namespace cellspot::regionfetch {

struct FetchProgress {
    // What the partial file is a part of: a resume needs every one of these to agree.
    std::string source;   // the source's shown address
    std::string version;  // the source's version (RangeReader::version); never empty
    Bbox box;
    int maxZoom = 0;
    std::uint64_t contents = 0;   // distinct tile contents of the region
    std::uint64_t tileBytes = 0;  // their bytes
    std::string fetchedDay;       // in the metadata, so the file's layout is the same
    // How far it got: contents 0 to done - 1 (in the source's order) are on the disk.
    std::uint64_t done = 0;
    std::uint64_t doneBytes = 0;
    pid_t pid = 0;  // the process writing it
};

// Whether `kept` describes a part of the same region from the same source version as
// `wanted` (everything but how far it got and who wrote it).
[[nodiscard]] bool sameFetch(const FetchProgress& kept, const FetchProgress& wanted);

// The progress kept at the path; nullopt when there is none or it cannot be read whole.
[[nodiscard]] std::optional<FetchProgress> readProgress(const std::filesystem::path& path);

// Replaces the progress at the path whole (written aside, then renamed); false when it
// could not be written (the fetch goes on, only less of it could be resumed).
bool writeProgress(const std::filesystem::path& path, const FetchProgress& progress);

}  // namespace cellspot::regionfetch
