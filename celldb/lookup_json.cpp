/*
 * Builds the JSON answer of a cell lookup. lookupToJson drives it: it writes the query, then the
 * public rows, the learnt cells and the area estimates, handing each part to a smaller builder.
 * Public rows and learnt cells share addStationSplit and siteToJson, so both kinds carry the same
 * station and site keys, and each position passes through one conversion into three coordinate
 * systems. Absent values mostly become null or an empty array, so that a script finds the same
 * keys in each answer; the station keys are the exception, as they depend on the radio. No state
 * is kept between calls.
 */
#include "lookup_json.h"

#include <cmath>

#include "celldb/learnt_trust.h"
#include "core/plural.h"

namespace cellspot::celldb {
namespace {

nlohmann::json coordinates(geo::LatLon wgs) {
    const geo::PointInEverySystem point = geo::inEverySystem(wgs);
    // Two pairs that each start with a string make nlohmann build an object, here {"lat": ...,
    // "lon": ...}, and not an array of arrays.
    const auto pair = [](geo::LatLon p) { return nlohmann::json{{"lat", p.lat}, {"lon", p.lon}}; };
    return {{"wgs84", pair(point.wgs84)}, {"gcj02", pair(point.gcj02)}, {"bd09", pair(point.bd09)}};
}

// One radio's estimate of an unknown cell's area, marked as no cell's position.
nlohmann::json areaToJson(const AreaEstimate& area) {
    // The first entry of radios names the estimate in both "note" and "radio", so the list must
    // hold at least one entry; the whole list follows under "radios".
    return {{"note", "the cell is unknown; this is the centre of its area's known " +
                         area.radios.front() + " cells, not the cell's position"},
            {"radio", area.radios.front()},
            {"position", coordinates(area.centre)},
            {"spread_m", area.spreadMetres},
            {"reach_m", area.reachMetres},
            {"cells_in_area", area.cellCount},
            {"radios", area.radios},
            {"sample_data", area.sample}};
}

}  // namespace

// dumpHits serves for comparison alone: the distance and the conflict are worked out against it,
// while position, range and counts come from the learnt cell.
nlohmann::json learntToJson(const LearntHit& hit, const CellQuery& query,
                            const std::vector<CellHit>& dumpHits, int gnbBits) {
    const LearntCell& cell = hit.cell;
    nlohmann::json json = {{"radio", hit.radio},
                           {"note", "measured here, " + counted(cell.observations, "time")},
                           {"position", coordinates(cell.centre)},
                           {"range_m", cell.rangeMetres},
                           {"observations", cell.observations},
                           {"discarded", cell.discarded},
                           {"first_seen_ms", cell.firstMs},
                           {"last_seen_ms", cell.lastMs},
                           {"moved", cell.moved}};
    // The explicit json(nullptr) gives both branches of the conditional the same type; a bare
    // nullptr would not compile beside a json value.
    json["antenna"] = cell.antenna ? coordinates(*cell.antenna) : nlohmann::json(nullptr);
    json["arfcn"] = cell.arfcn ? nlohmann::json(*cell.arfcn) : nlohmann::json(nullptr);
    // Set to an array before the loop, so that a cell without a measured channel yields [] and not
    // null.
    json["bands"] = nlohmann::json::array();
    for (const bands::BandMatch& band : measuredBands(hit)) {
        json["bands"].push_back(bands::describe(band));
    }
    // Written as null first, so the key is there even when no public row has the cell's radio.
    json["distance_to_dump_m"] = nullptr;
    if (const auto distance = distanceToDump(hit, dumpHits)) {
        json["distance_to_dump_m"] = *distance;
    }
    // Far from the public row and not yet seen on several days: shown, not believed.
    json["conflict"] = nullptr;
    // The note rounds to whole kilometres and distance_m keeps the exact figure: 12600 m reads "13
    // km" beside 12600.
    if (const auto apart = dumpConflictMetres(hit, dumpHits)) {
        json["conflict"] = {
            {"note", "measured here " + std::to_string(std::llround(*apart / 1000)) +
                         " km from where the public data has it"},
            {"distance_m", *apart},
            {"sessions", cell.sessions},
            {"days", cell.days}};
    }
    // Observations far from the rest of the cell's, held apart.
    json["held"] = nullptr;
    if (cell.conflict) {
        const HeldConflict& held = *cell.conflict;
        // Measured between the two centres, not from the antenna, because the held observations
        // have a centre and no antenna position of their own.
        const double apart = geo::distanceMetres(held.centre, cell.centre);
        json["held"] = {{"note", counted(held.observations, "observation") + " " +
                                     std::to_string(std::llround(apart / 1000)) +
                                     " km from the rest, set aside"},
                        {"position", coordinates(held.centre)},
                        {"observations", held.observations},
                        {"sessions", held.sessions},
                        {"days", held.days}};
    }
    // These count the observations the estimate uses; the fields of the same name inside "held"
    // count those set aside.
    json["sessions"] = cell.sessions;
    json["days"] = cell.days;
    json["trusted"] = cell.trusted;
    // learntAsHit puts the learnt cell into the row form of a public hit, so one function splits
    // the cell number for both.
    addStationSplit(json, learntAsHit(hit, query).row, gnbBits);
    json["site"] = hit.site ? siteToJson(*hit.site) : nlohmann::json(nullptr);
    return json;
}

// The result is a list because one channel number can lie in several overlapping bands.
std::vector<bands::BandMatch> measuredBands(const LearntHit& hit) {
    return hit.cell.arfcn ? bands::bandsForRadio(hit.radio, *hit.cell.arfcn)
                          : std::vector<bands::BandMatch>{};
}

// The first row of the same radio decides, and later ones are not compared for a nearer match.
// With rows GSM, LTE, LTE and a learnt LTE cell, the distance is to the second row.
std::optional<double> distanceToDump(const LearntHit& hit, const std::vector<CellHit>& dumpHits) {
    for (const CellHit& dump : dumpHits) {
        if (dump.row.radio == hit.radio) {
            return geo::distanceMetres(hit.cell.antenna.value_or(hit.cell.centre),
                                       {dump.row.lat, dump.row.lon});
        }
    }
    return std::nullopt;
}

// Writes into the caller's object. A radio that has no split gets no keys at all, rather than null
// ones, so readers must test for their presence.
void addStationSplit(nlohmann::json& cell, const CellRow& row, int gnbBits) {
    if (row.radio == "LTE") {
        // An LTE cell identity is the eNodeB number times 256 plus the sector: 256003 is eNodeB
        // 1000, sector 3.
        const LteSplit split = splitLteCell(row.cell);
        cell["enodeb"] = split.eNodeB;
        cell["sector"] = split.sector;
    } else if (row.radio == "NR") {
        const NrSplit split = splitNrCell(row.cell, gnbBits);
        cell["gnb"] = split.gnb;
        cell["gnb_cell"] = split.cell;
        // The length of the gNB part varies between networks and cannot be read from the cell
        // number, so the length used is given along with the result. Another length would split
        // the same number differently.
        cell["gnb_bits"] = gnbBits;
    } else if (const auto split = splitStation(row.radio, row.cell, gnbBits)) {
        cell["rnc"] = split->station;
        cell["rnc_cell"] = split->local;
    }
}

nlohmann::json siteToJson(const Site& site) {
    nlohmann::json cells = nlohmann::json::array();
    for (const SiteCell& cell : site.cells) {
        // from_site_m is rounded to whole metres, while range_m is passed on as it is.
        cells.push_back({{"cell", cell.cell},
                         {"local", cell.local},
                         {"position", coordinates(cell.position)},
                         {"range_m", cell.rangeMetres},
                         {"from_site_m", std::lround(cell.fromSiteMetres)},
                         {"far", cell.far}});
    }
    return {{"kind", site.kind},
            {"id", site.id},
            {"position", coordinates(site.position)},
            {"scattered", site.scattered},
            {"cells", std::move(cells)}};
}

nlohmann::json operatorToJson(const operators::NetworkOperator& network) {
    // An empty name means unknown here and becomes null; code and label are written without this
    // test.
    const auto orNull = [](const std::string& text) {
        return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
    };
    return {{"country", orNull(network.country)},
            {"name", orNull(network.name)},
            {"code", network.code},
            {"label", network.label()}};
}

nlohmann::json lookupToJson(const CellQuery& query, const LookupResult& result, int gnbBits) {
    const IdentityLabels labels = labelsFor(result);
    nlohmann::json json;
    // The three labels are plain strings and not pairs, so they become an array, in the order mnc,
    // area, cell.
    json["query"] = {
        {"mcc", query.mcc},
        {"mnc", query.mnc},
        {"area", query.area},
        {"cell", query.cell},
        {"radio", query.radio.empty() ? nlohmann::json(nullptr) : nlohmann::json(query.radio)},
        {"labels", {std::string(labels.mnc), std::string(labels.area), std::string(labels.cell)}},
        {"operator", operatorToJson(networkOf(query, result))}};
    // An area estimate does not count as finding the cell, and learnt hits count if
    // answeringLearnt picks one of them. A result with nothing but estimates therefore says false.
    json["found"] = !result.cells.empty() || answeringLearnt(result, "", 1) != nullptr;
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
        cell["site"] = hit.site ? siteToJson(*hit.site) : nlohmann::json(nullptr);
        json["cells"].push_back(std::move(cell));
    }
    json["learnt"] = nlohmann::json::array();
    for (const LearntHit& hit : result.learnt) {
        json["learnt"].push_back(learntToJson(hit, query, result.cells, gnbBits));
    }
    // "area_estimate" is a single object or null, while "area_estimates" below lists all of
    // result.areas and may be empty.
    json["area_estimate"] = result.area ? areaToJson(*result.area) : nlohmann::json(nullptr);
    json["area_estimates"] = nlohmann::json::array();
    for (const AreaEstimate& area : result.areas) {
        json["area_estimates"].push_back(areaToJson(area));
    }
    json["refused_estimates"] = nlohmann::json::array();
    for (const AreaEstimate& area : result.rough) {
        // A refused estimate has the same fields as an accepted one, position included, so the
        // note is replaced to say why it does not count. A spread of 35400 m reads "35 km".
        nlohmann::json refused = areaToJson(area);
        refused["note"] = "the area's " + area.radios.front() + " cells spread over " +
                          std::to_string(std::lround(area.spreadMetres / 1000)) +
                          " km: too rough to place the cell";
        json["refused_estimates"].push_back(std::move(refused));
    }
    return json;
}

}  // namespace cellspot::celldb
