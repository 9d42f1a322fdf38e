#include "region_fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "regionfetch/fetch_progress.h"
#include "regionfetch/maps_folder.h"
#include "regionfetch/partial_file.h"

namespace cellspot::regionfetch {
namespace {

// Makes a rename in the folder last across a power cut.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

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
    request.progressFile = partFile;
    request.progressFile += ".json";
    request.pid = pid;
    if (const auto kept = readProgress(request.progressFile);
        kept && kept->pid != pid && processAlive(kept->pid)) {
        return CutFailure{CutError::Write,
                          "another map get (process " + std::to_string(kept->pid) +
                              ") is fetching the region " + request.name + " into " +
                              partFile.string(),
                          std::nullopt};
    }
    if (request.restart) {
        std::error_code ignored;
        std::filesystem::remove(request.progressFile, ignored);
        std::filesystem::remove(partFile, ignored);
    }
    PartialFile part(partFile);
    request.output = part.path();
    auto cut = cutRegion(reader, request);
    if (auto* failure = std::get_if<CutFailure>(&cut)) {
        if (failure->partKept) {
            part.keep();
        }
        return *failure;
    }
    if (::rename(part.path().c_str(), fetched.path.c_str()) != 0) {
        return CutFailure{CutError::Write,
                          "cannot put " + part.path().string() + " in place as " +
                              fetched.path.string() + ": " + std::strerror(errno) +
                              "; the partial file was removed",
                          std::nullopt};
    }
    part.keep();
    syncFolder(folder);
    fetched.cut = std::get<CutResult>(cut);
    return fetched;
}

}  // namespace cellspot::regionfetch
