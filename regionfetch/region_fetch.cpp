/*
 * Turns one named region of a remote archive into a finished file in the maps folder. Name and
 * folder are checked first, then leftovers are cleared, and a live process already on the region
 * stops the call before cutRegion writes anything. The cut goes into a partial file held by a
 * scope guard, so an early return deletes it unless keep() was called. A rename then publishes it
 * under its final name.
 */
#include "region_fetch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/folder_sync.h"
#include "files/removed_at_scope_exit.h"
#include "regionfetch/fetch_progress.h"
#include "regionfetch/maps_folder.h"

namespace cellspot::regionfetch {
std::variant<FetchedRegion, CutFailure> fetchRegion(RangeReader& reader,
                                                    const std::filesystem::path& folder, pid_t pid,
                                                    CutRequest request) {
    if (auto error = regionNameError(request.name)) {
        return CutFailure{CutError::Write, *error, std::nullopt};
    }
    if (auto error = makeMapsFolder(folder)) {
        return CutFailure{CutError::Write, *error, std::nullopt};
    }
    FetchedRegion fetched;
    fetched.staleRemoved = removeStaleParts(folder, processAlive);
    fetched.path = regionPath(folder, request.name);
    std::filesystem::path partFile = fetched.path;
    partFile += ".part";
    // For a region named alps this gives alps.pmtiles.part.json, beside alps.pmtiles.part.
    request.progressFile = partFile;
    request.progressFile += ".json";
    request.pid = pid;
    // Progress carrying this run's own pid, or that of a dead process, does not block: the cut may
    // go on from it.
    if (const auto kept = readProgress(request.progressFile);
        !request.restart && kept && kept->pid != pid && processAlive(kept->pid)) {
        return CutFailure{CutError::Write,
                          "another map get (process " + std::to_string(kept->pid) +
                              ") is fetching the region " + request.name + " into " +
                              partFile.string() +
                              " (if that process is no map get, --restart starts over)",
                          std::nullopt};
    }
    // A missing file is no error here, hence the ignored code.
    if (request.restart) {
        std::error_code ignored;
        std::filesystem::remove(request.progressFile, ignored);
        std::filesystem::remove(partFile, ignored);
    }
    files::RemovedAtScopeExit part(partFile);
    request.output = part.path();
    auto cut = cutRegion(reader, request);
    if (auto* failure = std::get_if<CutFailure>(&cut)) {
        if (failure->partKept) {
            part.keep();
        }
        return *failure;
    }
    // rename replaces an existing region in one step, so a reader sees the old file or the new
    // one, not a mixture.
    if (::rename(part.path().c_str(), fetched.path.c_str()) != 0) {
        return CutFailure{CutError::Write,
                          "cannot put " + part.path().string() + " in place as " +
                              fetched.path.string() + ": " + std::strerror(errno) +
                              "; the partial file was removed",
                          std::nullopt};
    }
    part.keep();
    // The region is whole and in place; a failed flush only risks the rename in a power cut.
    static_cast<void>(files::syncFolder(folder));
    fetched.cut = std::get<CutResult>(cut);
    return fetched;
}

}  // namespace cellspot::regionfetch
