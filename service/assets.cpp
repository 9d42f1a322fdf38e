/*
 * Loads every servable file into memory once, in the constructor, under the path it is asked for
 * by; after that a request is a map lookup that never touches the disk. The page's own files come
 * from the program itself, some joined into one, while Leaflet's are read from a folder and may be
 * absent.
 */
#include "assets.h"

#include <array>
#include <fstream>
#include <sstream>

#include "page/page_files.h"

namespace cellspot::service {
namespace {

// Binary mode keeps images byte for byte. An empty file gives an empty string; only one that
// cannot be opened gives nullopt.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

Assets::Assets(const std::string& leafletFolder) {
    const auto shared = [](std::string text) {
        return std::make_shared<const std::string>(std::move(text));
    };
    const auto page = [](std::string_view name) {
        return std::string(page::pageFile(name).value());
    };
    files_["cellspot-map.js"] = {"application/javascript; charset=utf-8", shared(page("map.js"))};
    // The order matters: between CSS rules of equal weight, the later file's wins.
    files_["cellspot.css"] = {"text/css; charset=utf-8",
                              shared(page("page.css") + page("basemap.css") + page("towers.css"))};
    files_["cellspot-search.js"] = {"application/javascript; charset=utf-8",
                                    shared(page("search.js"))};
    files_["cellspot-towers.js"] = {"application/javascript; charset=utf-8",
                                    shared(page("towers.js"))};
    files_["cellspot-basemap.js"] = {"application/javascript; charset=utf-8",
                                     shared(page("basemap.js"))};
    // Two scripts are sent as one, the style's code running before the layer's.
    files_["cellspot-vector.js"] = {"application/javascript; charset=utf-8",
                                    shared(page("vector_style.js") + page("vector_layer.js"))};
    // protomaps-leaflet (npm, BSD-3-Clause) draws vector map packages on canvas.
    files_["protomaps-leaflet.js"] = {"application/javascript; charset=utf-8",
                                      shared(page("vendor/protomaps-leaflet.js"))};
    struct LeafletFile {
        const char* name;
        const char* type;
    };
    constexpr std::array<LeafletFile, 8> kLeaflet = {{
        {"leaflet.js", "application/javascript; charset=utf-8"},
        {"leaflet.css", "text/css; charset=utf-8"},
        {"images/marker-icon.png", "image/png"},
        {"images/marker-icon-2x.png", "image/png"},
        {"images/marker-shadow.png", "image/png"},
        {"leaflet.markercluster.js", "application/javascript; charset=utf-8"},
        {"MarkerCluster.css", "text/css; charset=utf-8"},
        {"MarkerCluster.Default.css", "text/css; charset=utf-8"},
    }};
    // One missing file is enough to turn this false, yet the files that were found stay in the map
    // and can still be served.
    hasLeaflet_ = true;
    for (const LeafletFile& file : kLeaflet) {
        if (auto body = readFile(leafletFolder + "/" + file.name)) {
            // The key keeps the subfolder, as in leaflet/images/marker-icon.png.
            files_[std::string("leaflet/") + file.name] = {
                file.type, std::make_shared<const std::string>(std::move(*body))};
        } else {
            hasLeaflet_ = false;
        }
    }
}

// The path is compared as a whole key, and an unknown one gives nullptr. The pointer stays good as
// long as this object, since the map is not changed after construction.
const Asset* Assets::find(std::string_view path) const {
    const auto found = files_.find(path);
    return found != files_.end() ? &found->second : nullptr;
}

}  // namespace cellspot::service
