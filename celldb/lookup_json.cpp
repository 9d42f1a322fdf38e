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

nlohmann::json learntToJson(const LearntHit& hit, const std::vector<CellHit>& dumpHits) {
    const LearntCell& cell = hit.cell;
    nlohmann::json json = {{"radio", hit.radio},
                           {"note", "本机测量，" + std::to_string(cell.observations) + " 次"},
                           {"position", coordinates(cell.centre)},
                           {"range_m", cell.rangeMetres},
                           {"observations", cell.observations},
                           {"discarded", cell.discarded},
                           {"first_seen_ms", cell.firstMs},
                           {"last_seen_ms", cell.lastMs},
                           {"moved", cell.moved}};
    json["antenna"] = cell.antenna ? coordinates(*cell.antenna) : nlohmann::json(nullptr);
    json["arfcn"] = cell.arfcn ? nlohmann::json(*cell.arfcn) : nlohmann::json(nullptr);
    json["distance_to_dump_m"] = nullptr;
    if (const auto distance = distanceToDump(hit, dumpHits)) {
        json["distance_to_dump_m"] = *distance;
    }
    return json;
}

std::optional<double> distanceToDump(const LearntHit& hit, const std::vector<CellHit>& dumpHits) {
    for (const CellHit& dump : dumpHits) {
        if (dump.row.radio == hit.radio) {
            return distanceMetres(hit.cell.antenna.value_or(hit.cell.centre),
                                  {dump.row.lat, dump.row.lon});
        }
    }
    return std::nullopt;
}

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
    json["learnt"] = nlohmann::json::array();
    for (const LearntHit& hit : result.learnt) {
        json["learnt"].push_back(learntToJson(hit, result.cells));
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
