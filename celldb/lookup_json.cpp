#include "lookup_json.h"

namespace cellspot::celldb {
namespace {

nlohmann::json coordinates(LatLon wgs) {
    const LatLon gcj = wgs84ToGcj02(wgs);
    const LatLon bd = gcj02ToBd09(gcj);
    const auto pair = [](LatLon p) { return nlohmann::json{{"lat", p.lat}, {"lon", p.lon}}; };
    return {{"wgs84", pair(wgs)}, {"gcj02", pair(gcj)}, {"bd09", pair(bd)}};
}

}  // namespace

void addStationSplit(nlohmann::json& cell, const CellRow& row, int gnbBits) {
    if (row.radio == "LTE") {
        const LteSplit split = splitLteCell(row.cell);
        cell["enodeb"] = split.eNodeB;
        cell["sector"] = split.sector;
    } else if (row.radio == "NR") {
        const NrSplit split = splitNrCell(row.cell, gnbBits);
        cell["gnb"] = split.gnb;
        cell["gnb_cell"] = split.cell;
        cell["gnb_bits"] = gnbBits;
    }
}

nlohmann::json lookupToJson(const CellQuery& query, const IdentityLabels& labels,
                            const LookupResult& result, int gnbBits) {
    nlohmann::json json;
    json["query"] = {
        {"mcc", query.mcc},
        {"mnc", query.mnc},
        {"area", query.area},
        {"cell", query.cell},
        {"labels", {std::string(labels.mnc), std::string(labels.area), std::string(labels.cell)}}};
    json["found"] = !result.cells.empty();
    json["cells"] = nlohmann::json::array();
    for (const CellHit& hit : result.cells) {
        nlohmann::json cell = {
            {"radio", hit.row.radio},     {"position", coordinates({hit.row.lat, hit.row.lon})},
            {"range_m", hit.row.range},   {"samples", hit.row.samples},
            {"created", hit.row.created}, {"updated", hit.row.updated},
            {"source", hit.source},       {"sample_data", hit.sample}};
        cell["credit"] = {{"provider", hit.credit.provider}, {"licence", hit.credit.licence}};
        cell["data_day"] =
            hit.dataDay.empty() ? nlohmann::json(nullptr) : nlohmann::json(hit.dataDay);
        addStationSplit(cell, hit.row, gnbBits);
        json["cells"].push_back(std::move(cell));
    }
    if (result.area) {
        json["area_estimate"] = {{"note",
                                  "the cell is unknown; this is the centre of its area's "
                                  "known cells, not the cell's position"},
                                 {"position", coordinates(result.area->centre)},
                                 {"spread_m", result.area->spreadMetres},
                                 {"cells_in_area", result.area->cellCount},
                                 {"radios", result.area->radios},
                                 {"sample_data", result.area->sample}};
    } else {
        json["area_estimate"] = nullptr;
    }
    return json;
}

}  // namespace cellspot::celldb
