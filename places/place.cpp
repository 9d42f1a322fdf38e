#include "place.h"

namespace cellspot::places {

std::string placeLine(const Place& place) {
    if (place.province.empty()) {
        return place.country;
    }
    if (place.city.empty() || place.city == place.province) {
        return place.province;
    }
    return place.province + " " + place.city;
}

}  // namespace cellspot::places
