#include "place_resolver.h"

#include <memory>
#include <mutex>
#include <vector>

#include "places/place_names.h"
#include "places/region_file.h"

namespace cellspot::cellsearch {
namespace {

constexpr double kGridDegrees = 1e-7;  // places.bin keeps points in 1e-7 degrees

struct LoadedRegions {
    std::once_flag once;
    std::vector<places::Region> regions;
    std::string error;
};

FoundPlace placeOf(const places::NamedArea& area) {
    return {area.name, area.box.low.lat * kGridDegrees, area.box.low.lon * kGridDegrees,
            area.box.high.lat * kGridDegrees, area.box.high.lon * kGridDegrees};
}

}  // namespace

PlaceResolver placesFromFile(std::string path) {
    auto loaded = std::make_shared<LoadedRegions>();
    return [loaded, path = std::move(path)](
               std::string_view name) -> std::variant<FoundPlace, std::string> {
        std::call_once(loaded->once, [&] {
            try {
                loaded->regions = places::readRegionFile(path);
            } catch (const std::exception& error) {
                loaded->error = error.what();
            }
        });
        if (!loaded->error.empty()) {
            return "place names cannot be read: " + loaded->error;
        }
        auto found = places::findNamedArea(loaded->regions, name);
        if (const auto* area = std::get_if<places::NamedArea>(&found)) {
            return placeOf(*area);
        }
        return std::get<std::string>(found);
    };
}

}  // namespace cellspot::cellsearch
