/*
 * Writes a nearby search as one JSON object, with the query's own centre, radius and limit beside
 * the cells, which keep the order of the result.
 */
#include "nearby_json.h"

#include <cmath>

#include "celldb/lookup_json.h"

namespace cellspot::nearby {

nlohmann::json nearbyToJson(const NearbyQuery& query, const NearbyResult& result, int gnbBits) {
    nlohmann::json cells = nlohmann::json::array();
    for (const NearbyCell& nearby : result.cells) {
        const celldb::CellRow& row = nearby.row;
        // The distance is rounded to whole metres, halves upwards: 12.5 becomes 13.
        nlohmann::json cell = {
            {"radio", row.radio},    {"mcc", row.mcc},
            {"mnc", row.net},        {"area", row.area},
            {"cell", row.cell},      {"lat", row.lat},
            {"lon", row.lon},        {"distance_m", std::lround(nearby.distanceMetres)},
            {"range_m", row.range},  {"samples", row.samples},
            {"updated", row.updated}};
        cell["learnt"] = nearby.learnt;
        // Has to come before the push, which moves the object's contents away.
        celldb::addStationSplit(cell, row, gnbBits);
        cells.push_back(std::move(cell));
    }
    return {{"centre", {{"lat", query.centre.lat}, {"lon", query.centre.lon}}},
            {"radius_m", query.radiusMetres},
            {"limit", query.limit},
            {"cells", std::move(cells)},
            {"more", result.more}};
}

}  // namespace cellspot::nearby
