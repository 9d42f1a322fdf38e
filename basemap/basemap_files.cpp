/*
 * Reads a folder's JSON files into memory once, keyed by their path relative to the folder, and
 * answers all later lookups from that map without touching the disk.
 */
#include "basemap_files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cellspot::basemap {

BasemapFiles::BasemapFiles(const std::string& folder) {
    // A folder that cannot be opened leaves the map empty instead of throwing, and an error while
    // stepping ends the walk with the files read so far.
    std::error_code error;
    // Served by the names found here only, so no request can name a file outside.
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error)) {
        if (!entry->is_regular_file() || entry->path().extension() != ".json") {
            continue;
        }
        std::ifstream file(entry->path(), std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        // generic_string() writes forward slashes on every platform, so keys match names like
        // "prefectures/330000.json".
        files_.emplace(std::filesystem::relative(entry->path(), folder).generic_string(),
                       std::make_shared<const std::string>(content.str()));
    }
}

bool BasemapFiles::complete() const {
    constexpr std::array<const char*, 4> kLayers = {"countries.json", "provinces.json",
                                                    "prefectures.json", "labels.json"};
    return std::all_of(kLayers.begin(), kLayers.end(),
                       [this](const char* name) { return files_.contains(name); });
}

std::shared_ptr<const std::string> BasemapFiles::find(std::string_view name) const {
    // The map's std::less<> comparator allows a lookup by string_view without building a
    // std::string.
    const auto found = files_.find(name);
    return found != files_.end() ? found->second : nullptr;
}

}  // namespace cellspot::basemap
