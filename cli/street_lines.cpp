/*
 * Finds the street and locality near a position in the vector maps on this machine, and words the
 * result as one line. streetFinderOnThisMachine gathers the maps into a finder, which the caller
 * then passes to streetLine for each position. Names taken from map data go through escapeControls
 * before they reach the line.
 */
#include "street_lines.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "core/printable.h"
#include "core/user_files.h"
#include "service/service_settings.h"

namespace cellspot::cli {
namespace {

// Whole metres below 1000, else kilometres with one decimal: 640.4 gives "640 m" and 1234 gives
// "1.2 km".
std::string distanceText(double metres) {
    if (metres < 1000) {
        return std::to_string(std::lround(metres)) + " m";
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f km", metres / 1000);
    return text.data();
}

std::string creditText(const streets::MapCredit& credit) {
    std::string text = "map " + escapeControls(credit.name);
    if (!credit.date.empty()) {
        text += " of " + credit.date;
    }
    return text;
}

}  // namespace

std::unique_ptr<streets::StreetFinder> streetFinderOnThisMachine() {
    // The maps are looked up once, here. The finder's callback shares ownership of that list and
    // returns a copy of it, so maps added later need a new finder.
    auto maps =
        std::make_shared<const std::vector<streets::VectorMap>>(streets::vectorMapsOnMachine(
            service::tileSourceFromEnvironment().packagePath, userDataFile("maps")));
    return std::make_unique<streets::StreetFinder>([maps] { return *maps; });
}

std::optional<std::string> streetLine(const streets::StreetFinder& finder, geo::LatLon at,
                                      double accuracyMetres) {
    const auto place = finder.findNear(at.lat, at.lon, accuracyMetres);
    // No result at all means the position is too vague to name a street, which is worth saying.
    if (!place) {
        return "street none: a position known to ±" + distanceText(accuracyMetres) +
               " names no street";
    }
    // Outside the maps there is nothing to report, and "none within 500 m" would wrongly suggest
    // that a map had been searched.
    if (!place->covered) {
        return std::nullopt;
    }
    std::string line =
        "street " + (place->road ? escapeControls(place->road->name) + ", " +
                                       distanceText(place->road->distanceMetres) + " away"
                                 : std::string("none within 500 m"));
    line += "; locality " + (place->locality
                                 ? escapeControls(place->locality->name) + ", " +
                                       distanceText(place->locality->distanceMetres) + " away"
                                 : std::string("none within 3 km"));
    std::string credits;
    for (const streets::MapCredit& credit : place->sources) {
        credits += (credits.empty() ? "" : ", ") + creditText(credit);
    }
    return credits.empty() ? line : line + " (" + credits + ")";
}

}  // namespace cellspot::cli
