#include "basemap_files.h"

#include <array>
#include <fstream>
#include <sstream>

namespace cellspot::basemap {

BasemapFiles::BasemapFiles(const std::string& folder) {
    constexpr std::array<const char*, kLayerCount> kLayers = {"countries.json", "provinces.json",
                                                              "prefectures.json", "labels.json"};
    for (const char* name : kLayers) {
        std::ifstream file(folder + "/" + name, std::ios::binary);
        if (!file) {
            continue;
        }
        std::ostringstream content;
        content << file.rdbuf();
        files_.emplace(name, content.str());
    }
}

const std::string* BasemapFiles::find(std::string_view name) const {
    const auto found = files_.find(name);
    return found != files_.end() ? &found->second : nullptr;
}

}  // namespace cellspot::basemap
