/*
 * Summarises an archive on disk by opening it with the PMTiles reader, copying bounds and zooms
 * from the header and picking three texts out of the JSON metadata. Failures thrown on the way
 * become the returned reason.
 */
#include "region_info.h"

#include <nlohmann/json.hpp>

#include "pmtiles/archive_reader.h"

namespace cellspot::regionfetch {
namespace {

// A field of another type, such as a number, counts as missing, so odd metadata cannot make get
// throw.
std::string textField(const nlohmann::json& json, const char* key) {
    const auto field = json.find(key);
    return field != json.end() && field->is_string() ? field->get<std::string>() : "";
}

}  // namespace

std::variant<RegionInfo, std::string> readRegionInfo(const std::filesystem::path& path) {
    try {
        const pmtiles::ArchiveReader archive(path.string());
        const pmtiles::Header& header = archive.header();
        RegionInfo info;
        info.bounds = {header.minLon, header.minLat, header.maxLon, header.maxLat};
        info.minZoom = header.minZoom;
        info.maxZoom = header.maxZoom;
        std::error_code ignored;
        info.bytes = std::filesystem::file_size(path, ignored);
        // With exceptions off, text that does not parse gives a discarded value, which is no
        // object: the three texts stay empty and the region is still reported.
        const auto json = nlohmann::json::parse(archive.metadata(), nullptr, false);
        if (json.is_object()) {
            info.source = textField(json, "source");
            info.fetched = textField(json, "fetched");
            info.attribution = textField(json, "attribution");
        }
        return info;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

}  // namespace cellspot::regionfetch
