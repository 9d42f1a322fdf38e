/*
 * Writes the outcome of street searches into a lookup's JSON. addStreets walks the result's cells
 * and learnt cells beside the JSON arrays that match them by index, searches at each position with
 * the cell's range as its accuracy, and lets putStreetPlace write what was found or the answer for
 * too coarse a position. The area estimate gets that coarse answer without a search. addStreets
 * fills only places that are already objects.
 */
#include "street_json.h"

#include <cmath>

namespace cellspot::streets {
namespace {

nlohmann::json nearbyJson(const std::optional<NearbyName>& name) {
    if (!name) {
        return nullptr;
    }
    return {{"name", name->name}, {"distance_m", std::lround(name->distanceMetres)}};
}

// The road and the locality hold indices into the place's sources, so comparing them with this
// credit's index tells which words the map supplied; one map behind both is listed for "street"
// and "locality".
nlohmann::json creditJson(const MapCredit& credit, const StreetPlace& place, std::size_t index) {
    nlohmann::json words = nlohmann::json::array();
    if (place.road && place.road->source == index) {
        words.push_back("street");
    }
    if (place.locality && place.locality->source == index) {
        words.push_back("locality");
    }
    nlohmann::json json = {{"for", words}, {"map", credit.name}, {"file", credit.path}};
    if (!credit.attribution.empty()) {
        json["credit"] = credit.attribution;
    }
    if (!credit.date.empty()) {
        json["file_date"] = credit.date;
    }
    return json;
}

void addTo(nlohmann::json& place, const geo::LatLon& at, double accuracyMetres,
           const StreetFinder& finder) {
    if (place.is_object()) {
        putStreetPlace(place, finder.findNear(at.lat, at.lon, accuracyMetres));
    }
}

}  // namespace

std::string nearWords(const StreetPlace& place) {
    std::string words = place.locality ? place.locality->name : "";
    if (place.road) {
        words += (words.empty() ? "" : " ") + place.road->name;
    }
    // The suffix is added only to a name, so a place with neither road nor locality gives an empty
    // string and not the bare suffix.
    return words.empty() ? words : words + "附近";
}

void putStreetPlace(nlohmann::json& place, const std::optional<StreetPlace>& found) {
    if (!found) {
        place["street"] = nullptr;
        place["locality"] = nullptr;
        place["near"] = kAreaEstimateWords;
        return;
    }
    place["street"] = nearbyJson(found->road);
    place["locality"] = nearbyJson(found->locality);
    if (const std::string words = nearWords(*found); !words.empty()) {
        place["near"] = words;
    }
    // Sources already listed for the place are kept and added to; a new array is made only when
    // there is a credit to put in it.
    if (!found->sources.empty() && !place["sources"].is_array()) {
        place["sources"] = nlohmann::json::array();
    }
    for (std::size_t i = 0; i < found->sources.size(); ++i) {
        place["sources"].push_back(creditJson(found->sources[i], *found, i));
    }
}

void addStreets(nlohmann::json& lookup, const celldb::LookupResult& result,
                const StreetFinder* finder) {
    if (finder == nullptr) {
        return;
    }
    // Both lengths are checked, so JSON that lists fewer cells than the result is not indexed past
    // its end.
    for (std::size_t i = 0; i < result.cells.size() && i < lookup["cells"].size(); ++i) {
        const celldb::CellRow& row = result.cells[i].row;
        addTo(lookup["cells"][i]["place"], {row.lat, row.lon}, static_cast<double>(row.range),
              *finder);
    }
    for (std::size_t i = 0; i < result.learnt.size() && i < lookup["learnt"].size(); ++i) {
        const celldb::LearntCell& cell = result.learnt[i].cell;
        addTo(lookup["learnt"][i]["place"], cell.centre, cell.rangeMetres, *finder);
    }
    if (result.area && lookup["area_estimate"].is_object() &&
        lookup["area_estimate"]["place"].is_object()) {
        putStreetPlace(lookup["area_estimate"]["place"], std::nullopt);
    }
}

}  // namespace cellspot::streets
