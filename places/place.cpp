#include "place.h"

namespace cellspot::places {

std::string districtWords(const Place& place) {
    if (place.district.empty()) {
        return {};
    }
    std::string words = place.district;
    if (place.districtFormer) {
        // The data's year is the last the district is known to have stood.
        words += "（" + std::to_string(place.districtYear + 1) + " 年前区划）";
    }
    if (!place.districtNear.empty()) {
        words += "（近" + place.districtNear + "界）";
    }
    return words;
}

std::string placeLine(const Place& place) {
    if (place.province.empty()) {
        return place.country;
    }
    std::string line = place.province;
    if (!place.city.empty() && place.city != place.province) {
        line += " " + place.city;
    }
    const std::string district = districtWords(place);
    // A county-level city that its province governs itself is named once, as the city.
    if (place.district == place.city) {
        line += district.substr(place.district.size());
    } else if (!district.empty()) {
        line += " " + district;
    }
    return line;
}

std::string placeDetails(const Place& place) {
    std::string line = placeLine(place);
    if (!place.district.empty()) {
        line += "（区县界 " + std::to_string(place.districtYear) + " 年数据）";
    }
    return line;
}

}  // namespace cellspot::places
