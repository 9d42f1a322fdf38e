/*
 * Builds the JSON body of a search answer: readings and cells become objects in the order the
 * answer holds them, and a place or problem is added after them.
 */
#include "search_json.h"

namespace cellspot::cellsearch {
namespace {

// Sends null so that a client does not take -1 for a code; 0 stays 0, since it is a real MNC.
nlohmann::json valueOrNull(std::int64_t value) {
    return value == kAnyValue ? nlohmann::json(nullptr) : nlohmann::json(value);
}

// The cell goes out as it is, because a reading has no open state for it.
nlohmann::json readingJson(const Reading& reading) {
    return {
        {"summary", reading.summary},
        {"radio", reading.radio.empty() ? nlohmann::json(nullptr) : nlohmann::json(reading.radio)},
        {"mcc", valueOrNull(reading.mcc)},
        {"mnc", valueOrNull(reading.mnc)},
        {"area", valueOrNull(reading.area)},
        {"cell", reading.cell}};
}

nlohmann::json cellJson(const FoundCell& found) {
    const celldb::CellRow& row = found.row;
    return {{"reading", found.reading}, {"radio", row.radio}, {"mcc", row.mcc},
            {"mnc", row.net},           {"area", row.area},   {"cell", row.cell},
            {"lat", row.lat},           {"lon", row.lon},     {"range", row.range}};
}

}  // namespace

nlohmann::json searchJson(std::string_view query, const SearchAnswer& answer) {
    // Both arrays exist from the start, so an answer without readings or cells still sends [] for
    // them.
    nlohmann::json body{{"query", std::string(query)},
                        {"readings", nlohmann::json::array()},
                        {"cells", nlohmann::json::array()}};
    for (const Reading& reading : answer.readings) {
        body["readings"].push_back(readingJson(reading));
    }
    for (const FoundCell& cell : answer.cells) {
        body["cells"].push_back(cellJson(cell));
    }
    if (answer.place) {
        const FoundPlace& place = *answer.place;
        // The added lat and lon are the middle of the box: south 30 and north 31 give 30.5.
        body["place"] = {{"name", place.name},
                         {"south", place.south},
                         {"west", place.west},
                         {"north", place.north},
                         {"east", place.east},
                         {"lat", (place.south + place.north) / 2},
                         {"lon", (place.west + place.east) / 2}};
    }
    if (!answer.problem.empty()) {
        body["problem"] = answer.problem;
    }
    return body;
}

}  // namespace cellspot::cellsearch
