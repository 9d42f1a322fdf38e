/*
 * Answers a place name through the source's finder, giving either the area's box converted to
 * degrees or the reason there is none.
 */
#include "place_resolver.h"

#include "places/place_finder.h"

namespace cellspot::cellsearch {
namespace {

constexpr double kGridDegrees = 1e-7;  // the boundaries keep points in 1e-7 degrees

// A stored latitude of 302500000 becomes 30.25; the low corner gives south and west.
FoundPlace placeOf(const places::NamedArea& area) {
    return {area.name, area.box.low.lat * kGridDegrees, area.box.low.lon * kGridDegrees,
            area.box.high.lat * kGridDegrees, area.box.high.lon * kGridDegrees};
}

}  // namespace

PlaceResolver placesOf(const places::PlaceSource& source) {
    return [&source](std::string_view name) -> std::variant<FoundPlace, std::string> {
        const places::PlaceFinder* finder = source.finder();
        // Asked at each name, so making the resolver itself does not call the source.
        if (finder == nullptr) {
            return "place names cannot be read: " + source.error();
        }
        auto found = finder->findNamed(name);
        if (const auto* area = std::get_if<places::NamedArea>(&found)) {
            return placeOf(*area);
        }
        // The other alternative is the finder's own reason, passed on unchanged.
        return std::get<std::string>(found);
    };
}

}  // namespace cellspot::cellsearch
