#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "regionfetch/region_cutter.h"

// `map get` over the maps folder: the region is cut into NAME.pmtiles.part, its progress
// kept in NAME.pmtiles.part.json, and renamed to NAME.pmtiles whole. A cut stopped by the
// source (or killed) leaves both, and the next `map get` of the region from the same source
// version goes on from them; request.restart starts over.
namespace cellspot::regionfetch {

struct FetchedRegion {
    std::filesystem::path path;
    CutResult cut;
    std::vector<std::string> staleRemoved;  // partial files left by killed runs
};

// Cuts the region into folder/NAME.pmtiles (an earlier region of that name is replaced
// only once the new one is whole). request.output is ignored. Fails for a bad name (see
// regionNameError), a folder that cannot be made, another live process fetching the same
// region, or as cutRegion does; the partial file is removed on every failure but one that
// keeps it to go on from (CutFailure::partKept).
[[nodiscard]] std::variant<FetchedRegion, CutFailure> fetchRegion(
    RangeReader& reader, const std::filesystem::path& folder, pid_t pid, CutRequest request);

}  // namespace cellspot::regionfetch
