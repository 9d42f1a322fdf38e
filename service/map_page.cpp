/*
 * Turns the outcome of a lookup into the HTML pages of the map service. lookupPage chooses between
 * found cells, an area estimate and a 404 page. The first two build a JSON model for the text and
 * a separate JSON value for the map's script, which mapPage joins in one template before framed()
 * wraps the result. The helpers below return or extend pieces of that JSON (rows, badges,
 * sections, points) and share no state beyond it, so the order in which a page builder appends
 * them is the order in the lists.
 */
#include "map_page.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "bands/radio_band.h"
#include "celldb/data_age.h"
#include "celldb/data_credit.h"
#include "celldb/identity_range.h"
#include "celldb/learnt_trust.h"
#include "celldb/lookup_json.h"
#include "core/dates.h"
#include "core/decimal_text.h"
#include "core/text_list.h"
#include "core/utf8.h"
#include "geo/coordinates.h"
#include "operators/network_operator.h"
#include "places/place.h"
#include "service/page_template.h"
#include "streets/street_json.h"

namespace cellspot::service {
namespace {

using geo::LatLon;
using nlohmann::json;

// The least radius, in metres, given to an area estimate's point: a spread of 120 becomes 500, a
// spread of 8000 stays 8000.
constexpr double kMinimumEstimateRadius = 500.0;
// An area estimate over cells spread wider than this is only a rough guide.
constexpr double kRoughSpreadMetres = 20000.0;

// Runs second: content is the HTML an inner template has already produced, and this puts it into
// the outer frame with the title and the body's class.
std::string framed(std::string_view title, bool withMap, std::string_view bodyClass,
                   const std::string& content) {
    return renderTemplate("frame", {{"title", title},
                                    {"withMap", withMap},
                                    {"bodyClass", bodyClass},
                                    {"content", content},
                                    {"stamp", assetStamp()}});
}

// A page without a map. The title goes to the frame only, so a caller that wants a heading in the
// page must put it into the model as well.
Page plainPage(int status, std::string_view title, const json& model) {
    return {status, framed(title, false, "plain", renderTemplate("plain_page", model))};
}

json row(std::string_view label, std::string_view value) {
    return {{"label", label}, {"value", value}};
}

// Latitude first. Six decimals of a degree are about 0.1 metres of latitude, finer than any
// position shown here needs.
std::string pairText(LatLon point) {
    return fixedDecimal(point.lat, 6) + ", " + fixedDecimal(point.lon, 6);
}

// Each map site in its own coordinate system; opened only when the user clicks.
json outsideLinks(const geo::PointInEverySystem& point) {
    // The binding goes by the order of the members, not by their names, so it holds only while the
    // struct lists WGS-84, GCJ-02 and BD-09 in this order.
    const auto& [wgs, gcj, bd] = point;
    const auto number = [](double value) { return fixedDecimal(value, 6); };
    // The order of the two numbers differs from link to link: the amap address takes longitude
    // first, the others latitude first. Swapped, a marker would land somewhere else entirely.
    return {{"osm", "https://www.openstreetmap.org/?mlat=" + number(wgs.lat) + "&mlon=" +
                        number(wgs.lon) + "#map=17/" + number(wgs.lat) + "/" + number(wgs.lon)},
            {"amap", "https://uri.amap.com/marker?position=" + number(gcj.lon) + "," +
                         number(gcj.lat) + "&name=CellSpot&coordinate=gaode"},
            {"baidu", "https://api.map.baidu.com/marker?location=" + number(bd.lat) + "," +
                          number(bd.lon) +
                          "&title=CellSpot&content=CellSpot&output=html&coord_type=bd09ll"}};
}

// A section's coordinate lines in WGS-84, GCJ-02 and BD-09, and links when asked.
void addCoordinates(json& section, LatLon wgs, bool withLinks) {
    const geo::PointInEverySystem point = geo::inEverySystem(wgs);
    section["coordinates"] =
        json::array({{{"label", "WGS-84（GPS）"}, {"text", pairText(point.wgs84)}},
                     {{"label", "GCJ-02（高德、腾讯）"}, {"text", pairText(point.gcj02)}},
                     {{"label", "BD-09（百度）"}, {"text", pairText(point.bd09)}}});
    // Set to null rather than left out, so the key is present in a section whether or not links
    // were asked for.
    section["links"] = withLinks ? outsideLinks(point) : json(nullptr);
}

// A point in WGS-84 with its GCJ-02 twin, for tile layers drawn in GCJ-02.
json position(LatLon wgs) {
    const LatLon gcj = geo::wgs84ToGcj02(wgs);
    // Two numbers in braces become a JSON array, not an object, so "gcj" comes out as [lat, lon]
    // beside the named WGS-84 fields.
    return {{"lat", wgs.lat}, {"lon", wgs.lon}, {"gcj", {gcj.lat, gcj.lon}}};
}

// radius is in metres. estimate is false for cells, dump or learnt, and true for an area's centre
// and for the antenna position worked out from measurements.
json mapPoint(LatLon wgs, double radius, const std::string& label, bool estimate) {
    json point = position(wgs);
    point["radius"] = radius;
    point["label"] = label;
    point["estimate"] = estimate;
    return point;
}

std::string identityText(const celldb::CellRow& cell) {
    return std::to_string(cell.mcc) + "-" + std::to_string(cell.net) + "-" +
           std::to_string(cell.area) + "-" + std::to_string(cell.cell);
}

// "LTE 460-0-4321-12345 · eNodeB 48/57 · 320 米": what a neighbour's marker says.
std::string neighbourLabel(const nearby::NearbyCell& neighbour, int gnbBits) {
    const celldb::CellRow& cell = neighbour.row;
    std::string label = cell.radio + " " + identityText(cell);
    // A cell that cannot be split gets no station part in its label. For LTE the number is eNodeB
    // × 256 + sector, so 12345 = 48 × 256 + 57 reads as 48/57.
    if (const auto split = celldb::splitStation(cell.radio, cell.cell, gnbBits)) {
        label += " · " + std::string(split->stationName) + " " + std::to_string(split->station) +
                 "/" + std::to_string(split->local);
    }
    return label + " · " + std::to_string(std::lround(neighbour.distanceMetres)) + " 米";
}

// Cell numbers are compared only after radio, MCC, network and area agree, since the same number
// can occur in another network or area. Without a hit or a site the answer is false, so
// neighbourPoints leaves nothing out.
bool inSite(const celldb::CellRow& cell, const celldb::CellHit* siteHit) {
    if (siteHit == nullptr || !siteHit->site || cell.radio != siteHit->row.radio ||
        cell.mcc != siteHit->row.mcc || cell.net != siteHit->row.net ||
        cell.area != siteHit->row.area) {
        return false;
    }
    const auto& cells = siteHit->site->cells;
    return std::ranges::any_of(cells,
                               [&cell](const celldb::SiteCell& c) { return c.cell == cell.cell; });
}

// The known cells around, less the site's own, which the map draws as a group.
json neighbourPoints(const nearby::NearbyResult& neighbours, int gnbBits,
                     const celldb::CellHit* siteHit) {
    json points = json::array();
    for (const nearby::NearbyCell& neighbour : neighbours.cells) {
        if (inSite(neighbour.row, siteHit)) {
            continue;
        }
        // The neighbour's own row gives the position, and its distance appears only in the label,
        // rounded to whole metres.
        json point = position({neighbour.row.lat, neighbour.row.lon});
        point["label"] = neighbourLabel(neighbour, gnbBits);
        point["radio"] = neighbour.row.radio;
        points.push_back(std::move(point));
    }
    return points;
}

// Null when no hit has a site. Otherwise the result is the site's estimated centre with its cells
// nested under "cells", each labelled with both its local number and its full one.
json sitePoints(const celldb::CellHit* siteHit) {
    if (siteHit == nullptr || !siteHit->site) {
        return nullptr;
    }
    const celldb::Site& site = *siteHit->site;
    json cells = json::array();
    for (const celldb::SiteCell& cell : site.cells) {
        json point = position(cell.position);
        point["label"] = siteHit->row.radio + " " + std::string(site.kind) + " " +
                         std::to_string(site.id) + " / " + std::to_string(cell.local) + " · " +
                         std::to_string(cell.cell);
        point["radio"] = siteHit->row.radio;
        // Marks a cell too distant from the others to count towards the centre. It is still
        // listed, as in siteSection.
        point["far"] = cell.far;
        cells.push_back(std::move(point));
    }
    json centre = position(site.position);
    centre["label"] = std::string(site.kind) + " " + std::to_string(site.id) + " 的估计位置";
    centre["cells"] = std::move(cells);
    return centre;
}

// The host an online layer's tiles come from, for the page to name.
std::string tileHost(const std::string& url) {
    const auto start = url.find("://");
    if (start == std::string::npos) {
        return url;
    }
    const auto end = url.find('/', start + 3);
    return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

json tileLayer(const TileSource& tiles) {
    // An empty address means there is no such layer, which the page is told by null instead of an
    // object with blank fields.
    if (tiles.url.empty()) {
        return nullptr;
    }
    return {{"url", tiles.url},
            {"gcj02", tiles.gcj02},
            {"attribution", tiles.attribution},
            {"online", tiles.online()},
            {"host", tiles.online() ? tileHost(tiles.url) : std::string()},
            {"shownFirst", tiles.shownFirst}};
}

// The tile packages and fetched regions this service serves, as the page's offline layers.
json offlineLayers(const TileSource& tiles) {
    json layers = json::array();
    for (const OfflineLayer& layer : tiles.offlineLayers) {
        // Stays null for a layer that states no bounds; otherwise the four numbers are passed on
        // as an array in their stored order.
        json bounds = nullptr;
        if (layer.bounds) {
            bounds = {(*layer.bounds)[0], (*layer.bounds)[1], (*layer.bounds)[2],
                      (*layer.bounds)[3]};
        }
        layers.push_back({{"name", layer.name},
                          {"label", layer.label},
                          {"url", layer.url},
                          {"format", layer.format},
                          {"bounds", bounds},
                          {"minZoom", layer.minZoom},
                          {"maxZoom", layer.maxZoom},
                          {"attribution", layer.attribution}});
    }
    return layers;
}

// "浙江省 杭州市 西湖区" (in `words`), or "海上…"; nullopt without place boundaries.
std::optional<std::string> placeText(
    const places::PlaceFinder* places, LatLon wgs,
    std::string (*words)(const places::Place&) = places::placeLine) {
    // Two kinds of nothing are kept apart: without a finder no statement is possible and the
    // result is nullopt, while a finder that knows no land at the point yields the text for the
    // sea. The words argument chooses between the short line for the headline and the fuller one
    // for the note.
    if (places == nullptr) {
        return std::nullopt;
    }
    const auto place = places->find(wgs.lat, wgs.lon);
    return place ? words(*place) : "海上（不在任何陆地行政区内）";
}

// The street answer of a position: words for the headline ("示例镇 样例大道附近") and lines
// for the details saying what is near and which map on this machine says so.
struct StreetWords {
    // When empty, headlinePlace leaves the place line as it is.
    std::string headline;
    // Empty only without a finder or outside its coverage; placeNote relies on this to drop the
    // whole note when there is no place either.
    json lines = json::array();
};

// The limit is tested before rounding: 999.6 still takes the first branch and reads 1000 米, while
// 1240 is passed on as 1.24 to be shown in kilometres with one decimal.
std::string metresText(double metres) {
    return metres < 1000 ? std::to_string(std::lround(metres)) + " 米"
                         : fixedDecimal(metres / 1000, 1) + " 公里";
}

// An estimate (or a cell wider than 2 km: accuracyMetres past it) names no street; where no
// vector map covers the point, nothing is said.
StreetWords streetWords(const streets::StreetFinder* finder, LatLon wgs, double accuracyMetres,
                        bool estimate) {
    StreetWords words;
    if (finder == nullptr) {
        return words;
    }
    const streets::StreetPlace place = finder->find(wgs.lat, wgs.lon);
    if (!place.covered) {
        return words;
    }
    // The negated comparison is deliberate in effect: a NaN accuracy fails <= and so counts as too
    // coarse, where a plain > would let it through to a named street.
    if (estimate || !(accuracyMetres <= streets::kMostAccuracyMetres)) {
        // An estimate adds nothing to the headline, whereas a real cell with wide coverage gets
        // the general words. Both get a line explaining why no road is named.
        words.headline = estimate ? "" : streets::kAreaEstimateWords;
        words.lines.push_back(
            std::string("附近道路：") +
            (estimate ? "区域估计，不指明道路" : "基站覆盖超过 2 公里，只是区域估计，不指明道路"));
        return words;
    }
    words.headline = streets::nearWords(place);
    // A covered point may still have no named road near it, and that is said outright. A missing
    // locality, by contrast, simply has no line.
    words.lines.push_back(
        "附近道路：" +
        (place.road ? place.road->name + "（约 " + metresText(place.road->distanceMetres) + "）"
                    : std::string("500 米内没有有名称的道路")));
    if (place.locality) {
        words.lines.push_back("附近地名：" + place.locality->name + "（约 " +
                              metresText(place.locality->distanceMetres) + "）");
    }
    // One line for each map the answer came from; attribution and date are added only where the
    // map has them, so no empty brackets appear.
    for (const streets::MapCredit& source : place.sources) {
        std::string line = "道路和地名来自本机地图：" + source.name;
        if (!source.attribution.empty()) {
            line += "（" + source.attribution + "）";
        }
        if (!source.date.empty()) {
            line += "，文件写入于 " + source.date;
        }
        words.lines.push_back(line);
    }
    return words;
}

// "浙江省 杭州市 示例镇 样例大道附近": the place line and the street's words.
std::optional<std::string> headlinePlace(const std::optional<std::string>& place,
                                         const StreetWords& street) {
    // The result is nullopt only when both parts are missing. With just one of them, that one
    // stands alone without a stray space.
    if (street.headline.empty()) {
        return place;
    }
    return place ? *place + " " + street.headline : street.headline;
}

// "位置：浙江省 杭州市" under the heading; an estimate's line says it is the estimate's. The
// street's lines follow it.
json placeNote(const std::optional<std::string>& place, bool estimate, const StreetWords& street) {
    // The note is dropped only when there is neither a place nor a street line. An estimate on a
    // vector map but without place boundaries keeps its note, with an empty text and the street
    // lines below.
    if (!place && street.lines.empty()) {
        return nullptr;
    }
    return {{"label", estimate ? "区域估计位置：" : "位置："},
            {"text", headlinePlace(place, street).value_or("")},
            {"streets", street.lines}};
}

// A line under the details saying what the small markers are, or why there are none.
json neighbourHint(const nearby::NearbyResult& neighbours) {
    // Has to come before the test for an empty list: without the index, an empty list does not
    // mean that no cells are nearby.
    if (!neighbours.indexed) {
        return {{"text", "数据库还没有位置索引，无法显示周边基站；运行一次 "},
                {"command", "cellspot-cli import"},
                {"after", " 即可建立。"}};
    }
    if (neighbours.cells.empty()) {
        return {{"text", "附近没有其他已知基站。"}};
    }
    // The count is of the cells in the list, including those of the site itself. When more is set
    // the list was cut short, and the text says that only the nearest are shown.
    return {{"text", "地图上的小圆点是附近已知的 " + std::to_string(neighbours.cells.size()) +
                         " 个基站" + (neighbours.more ? "（只显示最近的这些）" : "") +
                         "，按制式着色，点击可看标识；同一基站的小区以连线相连。"}};
}

json identityRows(const MapRequest& request, const celldb::LookupResult& result,
                  const std::string& network) {
    // Labels depend on the query and the result, but the values are those that were asked for.
    // That lets notFoundPage use the same rows with an empty result.
    const celldb::IdentityLabels labels = celldb::labelsFor(request.query, result);
    return json::array({row("运营商", network), row("MCC", std::to_string(request.query.mcc)),
                        row(labels.mnc, std::to_string(request.query.mnc)),
                        row(labels.area, std::to_string(request.query.area)),
                        row(labels.cell, std::to_string(request.query.cell))});
}

// The notes above the identity: sample data, and an operator picked against the MNC.
json notes(const MapRequest& request, bool sample) {
    json lines = json::array();
    if (sample) {
        lines.push_back("示例数据：以下为虚构的示例基站，并非真实位置。");
    }
    // An empty text means there is nothing to object to. commonBadges asks the same question with
    // the same arguments, so note and badge appear together.
    const std::string mismatch = operators::choiceMismatch(toUtf8(request.operatorText),
                                                           request.query.mcc, request.query.mnc);
    if (!mismatch.empty()) {
        lines.push_back(mismatch);
    }
    return lines;
}

// Who made the cell's data and under which licence, in Chinese for the bundled sample.
std::string creditText(const celldb::CellHit& hit) {
    // Tested first, so bundled cells are called fictional whatever credit they carry. For other
    // cells an empty credit line falls back to "unknown" with the name of the source.
    if (hit.sample) {
        return "示例数据（虚构，并非真实基站）";
    }
    const std::string credit = celldb::creditLine(hit.credit);
    return credit.empty() ? "未知（" + hit.source + "）" : credit;
}

// A badge under the headline: one thing to know before trusting the dot. Kinds style it.
json badge(std::string_view kind, const std::string& text) {
    return {{"kind", kind}, {"text", text}};
}

void addBadge(json& badges, std::string_view kind, const std::string& text) {
    // Only the text decides, not the kind. Two hits from one dump that is 400 days old would give
    // the same age badge twice; the second is skipped.
    const bool known =
        std::ranges::any_of(badges, [&text](const json& shown) { return shown["text"] == text; });
    if (!known) {
        badges.push_back(badge(kind, text));
    }
}

// The badges every page shows first: sample data and an operator picked against the MNC.
json commonBadges(const MapRequest& request, bool sample) {
    json badges = json::array();
    if (sample) {
        addBadge(badges, "sample", "示例数据，并非真实基站");
    }
    const std::string mismatch = operators::choiceMismatch(toUtf8(request.operatorText),
                                                           request.query.mcc, request.query.mnc);
    if (!mismatch.empty()) {
        addBadge(badges, "mismatch", "运营商不符：" + mismatch);
    }
    return badges;
}

// The age of a hit's data when old (the dump's day, the cell's own last update) and a
// position resting on few samples.
void addDoubtBadges(json& badges, const celldb::CellHit& hit, std::int64_t now) {
    // Two ages are judged separately, that of the whole dump and that of the single cell: a fresh
    // dump can hold a cell last updated years ago. Both use the kind "age" but differ in text, so
    // both can be shown.
    if (const auto age = celldb::staleDays(hit.dataDay, hit.sample, now)) {
        addBadge(badges, "age", "数据已有 " + std::to_string(*age) + " 天（" + hit.dataDay + "）");
    }
    const celldb::CellDoubt doubt =
        celldb::cellDoubt(hit.row.updated, hit.row.samples, hit.sample, now);
    if (doubt.updatedYearsAgo) {
        addBadge(badges, "age",
                 "基站 " + std::to_string(*doubt.updatedYearsAgo) + " 年未更新，可能已搬迁");
    }
    if (doubt.fewSamples) {
        addBadge(badges, "doubt", "只有 " + std::to_string(*doubt.fewSamples) + " 个采样");
    }
}

// A learnt cell at odds with the public data, or with a handful of its own measurements.
void addConflictBadges(json& badges, const celldb::LearntHit& hit,
                       const std::vector<celldb::CellHit>& dumpHits) {
    // Compares the measured centre with the public cells of the same answer. The distance is in
    // metres and shown in whole kilometres, so 12600 reads as 13.
    if (const auto conflict = celldb::dumpConflictMetres(hit, dumpHits)) {
        addBadge(badges, "conflict",
                 "来源冲突：本机测量与公开数据相差 " +
                     std::to_string(std::llround(*conflict / 1000)) + " 公里");
    }
    // A separate matter from the one above: here some of the cell's own measurements disagree with
    // the rest, and the distance is taken between the two centres.
    if (hit.cell.conflict) {
        const double apart = geo::distanceMetres(hit.cell.conflict->centre, hit.cell.centre);
        addBadge(badges, "conflict",
                 "测量冲突：" + std::to_string(hit.cell.conflict->observations) +
                     " 次测量与其余相差 " + std::to_string(std::llround(apart / 1000)) + " 公里");
    }
}

// The map corner's credit for the cell data shown: provider and licence of each source.
std::string cellCredit(const celldb::CellHit& hit) {
    return "基站数据：" + creditText(hit);
}

// Who made the cell's data and under which licence, and the day of the data with a
// warning once it is old.
void addCredit(json& section, const celldb::CellHit& hit, std::int64_t now) {
    // The source carries its sample mark in the same row, so the mark stays with the hit it
    // belongs to when a page shows several.
    section["rows"].push_back(row("数据来源", hit.source + (hit.sample ? "（示例数据）" : "")));
    section["rows"].push_back(row("数据提供", creditText(hit)));
    if (hit.dataDay.empty()) {
        return;
    }
    section["rows"].push_back(row("数据日期", hit.dataDay));
    if (const auto age = celldb::staleDays(hit.dataDay, hit.sample, now)) {
        section["warnings"].push_back(
            "数据已有 " + std::to_string(*age) + " 天，超过 " +
            std::to_string(celldb::kStaleDataDays) + " 天，基站可能已变动。请运行 " +
            std::string(celldb::fresheningCommand(celldb::Freshening::Diffs)) +
            " 更新（手动导入的数据请改用 " +
            std::string(celldb::fresheningCommand(celldb::Freshening::SwitchToUpdate)) + "）。");
    }
    const celldb::CellDoubt doubt =
        celldb::cellDoubt(hit.row.updated, hit.row.samples, hit.sample, now);
    if (doubt.updatedYearsAgo) {
        section["warnings"].push_back("该基站最后更新于 " + std::to_string(*doubt.updatedYearsAgo) +
                                      " 年前，可能已经搬迁。");
    }
    if (doubt.fewSamples) {
        section["warnings"].push_back("该基站位置只有 " + std::to_string(*doubt.fewSamples) +
                                      " 个采样，可能不准。");
    }
}

// "eNodeB / 扇区" for LTE, "gNB / 小区" for NR, "RNC / 小区" for UMTS, with their numbers.
void addStation(json& section, const std::string& radio, std::int64_t cellId, int gnbBits) {
    // gnbBits both decides how an NR number is cut and is printed in the row, because the same
    // number falls into different halves at another width. A number that cannot be split adds no
    // row.
    const auto split = celldb::splitStation(radio, cellId, gnbBits);
    if (!split) {
        return;
    }
    // Only LTE calls its local part a sector; the other radios use the word for cell.
    const bool lte = radio == "LTE";
    section["rows"].push_back(
        row(std::string(split->stationName) + (lte ? " / 扇区" : " / 小区"),
            std::to_string(split->station) + " / " + std::to_string(split->local) +
                (radio == "NR" ? "（" + std::to_string(gnbBits) + " 位 gNB ID）" : "")));
}

// A section of the details: a heading, rows, warnings, and later its coordinates.
json newSection(const std::string& heading) {
    // The lists start as empty arrays, not null, so a section without warnings still has a list to
    // go through.
    return {{"heading", heading}, {"rows", json::array()}, {"warnings", json::array()}};
}

// Rounds to the nearest whole kilometre: 20000 gives "20", and 1499 gives "1".
std::string kilometres(double metres) {
    return std::to_string(std::lround(metres / 1000.0));
}

// Rows are appended in the order they are to be read, with the credit rows after the cell's own.
// withLinks is true for just one section of a page; see cellPage.
json cellSection(const celldb::CellHit& hit, const PageContext& context, bool withLinks) {
    const celldb::CellRow& cell = hit.row;
    json section = newSection(cell.radio);
    section["rows"].push_back(row("制式", cell.radio));
    addStation(section, cell.radio, cell.cell, context.gnbBits);
    section["rows"].push_back(row("覆盖半径", std::to_string(cell.range) + " 米"));
    section["rows"].push_back(row("采样数", std::to_string(cell.samples)));
    section["rows"].push_back(row("最后更新", formatUtcDate(cell.updated)));
    addCredit(section, hit, context.now);
    addCoordinates(section, {cell.lat, cell.lon}, withLinks);
    return section;
}

// The site's known cells, each with its distance from the site's estimated position.
json siteSection(const celldb::Site& site) {
    // The word follows the kind of site, in line with addStation, which takes it from the radio.
    const std::string local = site.kind == "eNodeB" ? "扇区 " : "小区 ";
    json section =
        newSection("同站小区（" + std::string(site.kind) + " " + std::to_string(site.id) + "）");
    // Cells marked far are listed with the rest and say that they were not counted, so the number
    // of rows matches the known cells of the site.
    for (const celldb::SiteCell& cell : site.cells) {
        section["rows"].push_back(row(local + std::to_string(cell.local),
                                      pairText(cell.position) + " · 覆盖 " +
                                          std::to_string(cell.rangeMetres) + " 米 · 距站 " +
                                          std::to_string(std::lround(cell.fromSiteMetres)) + " 米" +
                                          (cell.far ? "（离其他小区太远，未计入）" : "")));
    }
    if (site.scattered) {
        section["warnings"].push_back("有的小区离其他小区超过 " +
                                      kilometres(celldb::kSiteReachMetres) +
                                      " 公里，可能是数据有误或编号被重用。");
    }
    // This row points to the coordinates below it, so addCoordinates must be given the site's
    // position and not that of one of its cells.
    section["rows"].push_back(row("站址估计", "各小区位置的中心（下列坐标）"));
    addCoordinates(section, site.position, false);
    return section;
}

json learntSection(const celldb::LearntHit& hit, const std::vector<celldb::CellHit>& dumpHits,
                   std::int64_t cellId, int gnbBits) {
    const celldb::LearntCell& cell = hit.cell;
    json section =
        newSection(hit.radio + " 本机测量，" + std::to_string(cell.observations) + " 次");
    // The number comes from the caller, which passes the one in the request, while the radio comes
    // from the hit.
    addStation(section, hit.radio, cellId, gnbBits);
    // The cast cuts the fraction off, so 812.9 reads 812; distances elsewhere are rounded with
    // lround.
    section["rows"].push_back(
        row("覆盖半径",
            std::to_string(static_cast<long long>(cell.rangeMetres)) + " 米（约 68% 的测量在内）"));
    // Measurement times are kept in milliseconds and formatUtcDate is given seconds, as in
    // cellSection, hence the division.
    section["rows"].push_back(row("测量时间", formatUtcDate(cell.firstMs / 1000) + " 至 " +
                                                  formatUtcDate(cell.lastMs / 1000)));
    if (cell.moved) {
        section["rows"].push_back(row("说明", "基站位置已变动，只采用变动后的测量"));
    }
    for (const bands::BandMatch& band : celldb::measuredBands(hit)) {
        section["rows"].push_back(row("频段", bands::describe(band)));
    }
    // Shown whenever a distance to the public data can be told, conflict or not. The conflict row
    // after it appears only when the two disagree, and says that the measurements were not
    // adopted.
    if (const auto apart = celldb::distanceToDump(hit, dumpHits)) {
        section["rows"].push_back(
            row("与公开数据相距", std::to_string(static_cast<long long>(*apart)) + " 米"));
    }
    if (const auto conflict = celldb::dumpConflictMetres(hit, dumpHits)) {
        section["rows"].push_back(row("冲突", "本机测量与公开数据相差 " +
                                                  std::to_string(std::llround(*conflict / 1000)) +
                                                  " 公里，未在多天多次测到，未采信"));
    }
    // Measurements of this same cell that disagree with the others: their number and the distance
    // between the two centres, as in addConflictBadges.
    if (cell.conflict) {
        const double apart = geo::distanceMetres(cell.conflict->centre, cell.centre);
        section["rows"].push_back(
            row("未采信", std::to_string(cell.conflict->observations) + " 次测量与其余相差 " +
                              std::to_string(std::llround(apart / 1000)) + " 公里"));
    }
    addCoordinates(section, cell.centre, false);
    return section;
}

// place is null when no boundaries are at hand; the coordinates are given in WGS-84 only.
json summary(std::string_view kind, const std::string& network,
             const std::optional<std::string>& place, LatLon wgs) {
    return {{"kind", kind},
            {"operator", network},
            {"place", place ? json(*place) : json(nullptr)},
            {"coords", pairText(wgs)}};
}

// What the map draws; credits are the cell data's lines for the map's corner.
json mapData(const json& points, const json& neighbours, const json& site, const TileSource& tiles,
             const json& credits) {
    // Without a tile address "tiles" is null, while "offlineLayers" is then still a list, possibly
    // empty. "site" is null when no group of cells is to be drawn.
    return {{"points", points},
            {"neighbours", neighbours},
            {"site", site},
            {"tiles", tileLayer(tiles)},
            {"offlineLayers", offlineLayers(tiles)},
            {"basemap", "/basemap/"},
            {"credits", credits}};
}

void addCreditLine(json& credits, const std::string& line) {
    // The line is wrapped in json so that it compares with the stored elements. Several cells of
    // one provider thus give a single credit.
    if (std::ranges::find(credits, json(line)) == credits.end()) {
        credits.push_back(line);
    }
}

// "GSM" for one hit; "2 个结果：GSM、UMTS 本机测量" for several, so the headline says how many.
std::string hitsKind(const celldb::LookupResult& result) {
    // Equal radios are kept, since the number of entries is the number of results: two GSM hits
    // count as two. cellPage calls this with at least one hit, so the list is not empty.
    std::vector<std::string> kinds;
    for (const auto& hit : result.cells) {
        kinds.push_back(hit.row.radio);
    }
    for (const auto& hit : result.learnt) {
        kinds.push_back(hit.radio + " 本机测量");
    }
    if (kinds.size() == 1) {
        return kinds.front();
    }
    return std::to_string(kinds.size()) + " 个结果：" + joinTexts(kinds, "、");
}

Page mapPage(std::string_view title, json model, const json& data) {
    model["heading"] = title;
    // contains() comes first because operator[] on a missing key would add a null entry to the
    // model.
    model["hasBadges"] = model.contains("badges") && !model["badges"].empty();
    // The data is embedded in the page as script text, so labels and attributions must go through
    // scriptSafeJson. In a plain dump, a label holding a closing script tag would end the script
    // early.
    model["data"] = scriptSafeJson(data);
    model["stamp"] = assetStamp();
    return {200, framed(title, true, "with-map", renderTemplate("map_page", model))};
}

// Needs at least one public or learnt hit, which lookupPage checks. The first hit settles the
// headline, then the public cells and after them the learnt ones each add a section, a point,
// badges and a credit line. The site section and the map's group belong to one hit only.
Page cellPage(const MapRequest& request, const LookupPool::Answer& answer,
              const nearby::NearbyResult& neighbours, const PageContext& context) {
    const auto& cells = answer.result.cells;
    const auto& learnt = answer.result.learnt;
    // Public data goes first; the learnt list is read only when there is none. front() on an empty
    // list would be undefined, hence the condition stated above.
    const LatLon first = cells.empty() ? learnt.front().cell.centre
                                       : LatLon{cells.front().row.lat, cells.front().row.lon};
    // One sample hit is enough to mark the whole page.
    const bool sample = std::ranges::any_of(cells, [](const auto& hit) { return hit.sample; });
    const std::string network = celldb::networkOf(request.query, answer.result).label();
    const std::optional<std::string> place = placeText(context.places, first);
    const std::optional<std::string> details =
        placeText(context.places, first, places::placeDetails);
    // Taken from the same hit as first, so that the street words judge the accuracy of the very
    // position they describe.
    const double firstRange = cells.empty() ? learnt.front().cell.rangeMetres
                                            : static_cast<double>(cells.front().row.range);
    const StreetWords street = streetWords(context.streets, first, firstRange, false);
    json model = {
        {"summary", summary(hitsKind(answer.result), network, headlinePlace(place, street), first)},
        {"badges", commonBadges(request, sample)},
        {"place", placeNote(details, false, street)},
        {"notes", notes(request, sample)},
        {"identity", identityRows(request, answer.result, network)},
        {"sections", json::array()},
        {"hint", neighbourHint(neighbours)}};
    // Both conditions count: a sample cell is on the page, and it is there because no database
    // could be opened. A sample hit alone does not show that the file is missing.
    if (sample && answer.fromSampleBecauseNoDatabase) {
        model["noDatabase"] = {{"databasePath", context.databasePath}};
    }
    json points = json::array();
    json credits = json::array();
    // Points into the answer's own list, which outlives this call and is not changed here. It
    // later tells the map which site to draw and which neighbours to leave out.
    const celldb::CellHit* siteHit = nullptr;
    for (const auto& hit : cells) {
        // The list is empty only before the first hit is added, so just that section gets the
        // outside links.
        model["sections"].push_back(cellSection(hit, context, model["sections"].empty()));
        points.push_back(mapPoint({hit.row.lat, hit.row.lon}, static_cast<double>(hit.row.range),
                                  hit.row.radio + " " + std::to_string(hit.row.cell), false));
        addDoubtBadges(model["badges"], hit, context.now);
        addCreditLine(credits, cellCredit(hit));
        // The first hit with a site wins, and its site section follows directly after its own.
        // Sites of later hits are not shown.
        if (hit.site && siteHit == nullptr) {
            siteHit = &hit;
            model["sections"].push_back(siteSection(*hit.site));
        }
    }
    bool learntSiteShown = false;
    for (const celldb::LearntHit& hit : learnt) {
        model["sections"].push_back(learntSection(hit, cells, request.query.cell, context.gnbBits));
        // The label is the heading learntSection has just made, so the section must be pushed
        // before it is read back.
        points.push_back(mapPoint(hit.cell.centre, hit.cell.rangeMetres,
                                  model["sections"].back()["heading"], false));
        addConflictBadges(model["badges"], hit, cells);
        // A learnt site is shown only when no public hit brought one, and only once. siteHit stays
        // null in that case, so the site has a section but no group on the map, and none of the
        // neighbours is left out.
        if (hit.site && siteHit == nullptr && !learntSiteShown) {
            learntSiteShown = true;
            model["sections"].push_back(siteSection(*hit.site));
        }
        addCreditLine(credits, "基站数据：本机测量");
        // The antenna position is a point in addition to the measured centre, with a small fixed
        // radius and marked as an estimate.
        if (hit.cell.antenna) {
            constexpr double kAntennaMarkMetres = 15;
            points.push_back(mapPoint(*hit.cell.antenna, kAntennaMarkMetres,
                                      hit.radio + " 本机测量的天线位置", true));
        }
    }
    // No other argument reads model, so it does not matter whether the move or mapData is
    // evaluated first.
    return mapPage("基站位置", std::move(model),
                   mapData(points, neighbourPoints(neighbours, context.gnbBits, siteHit),
                           sitePoints(siteHit), context.tiles, credits));
}

// Needs the answer's area to be set, which lookupPage checks. The page keeps saying that it shows
// the centre of known cells and not the cell itself: in the first note, a badge, the place's label
// and the point.
Page areaPage(const MapRequest& request, const LookupPool::Answer& answer,
              const nearby::NearbyResult& neighbours, const PageContext& context) {
    const celldb::AreaEstimate& area = *answer.result.area;
    const celldb::IdentityLabels labels = celldb::labelsFor(answer.result);
    json notesList = notes(request, area.sample);
    // Inserted at the front, so that it is read before the sample and operator notes already in
    // the list.
    notesList.insert(notesList.begin(),
                     "数据库中没有这个基站。下面是同一" + std::string(labels.area) + "内已知 " +
                         std::to_string(area.cellCount) +
                         " 个基站的中心位置，只是区域估计，不是该基站的实际位置。");
    // Exactly 20000 metres is not yet rough. The flag drives the extra note, the badge and the
    // point's own mark, which therefore agree.
    const bool rough = area.spreadMetres > kRoughSpreadMetres;
    if (rough) {
        notesList.push_back("这些基站分布超过 " + kilometres(kRoughSpreadMetres) +
                            " 公里，这个估计很粗略，只能说明大致区域。");
    }
    json section = newSection("区域中心坐标");
    // Replaces the empty list from newSection. The coordinates are added after it, with links, as
    // this is the page's only section.
    section["rows"] = json::array(
        {row("区域内制式", joinTexts(area.radios, "、")),
         row("分布半径", std::to_string(static_cast<long long>(area.spreadMetres)) + " 米")});
    addCoordinates(section, area.centre, true);
    const std::string network = celldb::networkOf(request.query, answer.result).label();
    const std::optional<std::string> place = placeText(context.places, area.centre);
    // The accuracy of 0 has no say here: estimate is true, and that alone keeps streetWords from
    // naming a road.
    const StreetWords street = streetWords(context.streets, area.centre, 0, true);
    json badges = commonBadges(request, area.sample);
    addBadge(badges, "estimate", "区域估计，不是基站位置");
    if (rough) {
        addBadge(badges, "rough",
                 "估计很粗略：基站分布超过 " + kilometres(kRoughSpreadMetres) + " 公里");
    }
    const std::optional<std::string> details =
        placeText(context.places, area.centre, places::placeDetails);
    // The summary takes the bare place, since an estimate has no street headline to add to it.
    json model = {{"summary", summary("区域估计", network, place, area.centre)},
                  {"badges", std::move(badges)},
                  {"place", placeNote(details, true, street)},
                  {"notes", std::move(notesList)},
                  {"identity", identityRows(request, answer.result, network)},
                  {"sections", json::array({std::move(section)})},
                  {"hint", neighbourHint(neighbours)}};
    if (area.sample && answer.fromSampleBecauseNoDatabase) {
        model["noDatabase"] = {{"databasePath", context.databasePath}};
    }
    // The circle is never smaller than the minimum, so cells lying close together do not make the
    // estimate look exact.
    json point = mapPoint(area.centre, std::max(area.spreadMetres, kMinimumEstimateRadius),
                          "区域估计", true);
    point["rough"] = rough;
    // No site is known here, so nullptr is passed for the hit and all neighbours stay on the map.
    return mapPage(
        "区域估计位置", std::move(model),
        mapData(json::array({std::move(point)}),
                neighbourPoints(neighbours, context.gnbBits, nullptr), nullptr, context.tiles,
                json::array({area.sample ? "基站数据：示例数据（虚构，并非真实基站）"
                                         : "基站数据：本机数据库中同区域的基站"})));
}

Page notFoundPage(const MapRequest& request, const LookupPool::Answer& answer,
                  std::string_view databasePath) {
    // A value no network uses is said to be one: no data could ever hold such a cell.
    const auto outOfRange = celldb::outOfRange(request.query, toUtf8(request.operatorText));
    // A value out of range changes the heading, because the fault then lies in the input and not
    // in the data.
    const std::string_view heading = outOfRange.empty() ? "未找到基站" : "数值超出范围";
    json paragraphs = json::array();
    for (const celldb::RangeProblem& problem : outOfRange) {
        paragraphs.push_back(celldb::describeInChinese(problem) + "，没有基站使用这个值。");
    }
    // There are known cells in the area, but too widely spread to average. Saying so keeps this
    // apart from an area with no cells.
    if (!answer.result.rough.empty()) {
        paragraphs.push_back(
            "数据库中没有这个基站；它所在区域的已知基站分布超过 50 公里，"
            "无法估计位置。");
    }
    // The claim that neither the cell nor its area is known holds only if nothing was said above.
    // Otherwise just the words leading to the identity rows are added.
    paragraphs.push_back(outOfRange.empty() && answer.result.rough.empty()
                             ? "数据库中既没有这个基站，也没有它所在区域的其他基站。查询的是："
                             : "查询的是：");
    json model = {{"heading", heading},
                  {"paragraphs", paragraphs},
                  {"hasIdentity", true},
                  {"identity",
                   identityRows(request, {},
                                celldb::networkOf(request.query, celldb::LookupResult{}).label())},
                  {"databasePath", databasePath}};
    json notesList = json::array();
    if (answer.fromSampleBecauseNoDatabase) {
        notesList.push_back("尚未导入基站数据库，目前只有示例数据。");
    }
    // Offered only when every value is in range, so that it does not compete with a paragraph that
    // already names the wrong value.
    if (outOfRange.empty() &&
        celldb::cdmaTypedAsMnc(request.query, toUtf8(request.operatorText), {})) {
        notesList.push_back(
            "电信的 CDMA 基站请在 MNC、LAC、Cell ID 三栏分别填 SID、NID、BID"
            "（电信的 SID 为 13824 至 14335）；电信的 LTE 基站 MNC 为 11。");
    }
    model["notes"] = std::move(notesList);
    return plainPage(404, heading, model);
}

}  // namespace

// The order is a ranking: an exact hit, public or learnt, comes before an area estimate. These
// tests are also what cellPage and areaPage rely on when they read the first hit or the area
// without checking.
Page lookupPage(const MapRequest& request, const LookupPool::Answer& answer,
                const nearby::NearbyResult& neighbours, const PageContext& context) {
    if (!answer.result.cells.empty() || !answer.result.learnt.empty()) {
        return cellPage(request, answer, neighbours, context);
    }
    if (answer.result.area) {
        return areaPage(request, answer, neighbours, context);
    }
    return notFoundPage(request, answer, context.databasePath);
}

// The message becomes a list of one paragraph, the same shape the other plain pages use.
Page errorPage(int status, std::string_view title, std::string_view message) {
    return plainPage(status, title,
                     {{"heading", title},
                      {"error", true},
                      {"paragraphs", json::array({message})},
                      {"helpLink", true}});
}

// Fixed text apart from the path; the database itself is not read, so the page works without one.
Page homePage(std::string_view databasePath) {
    return plainPage(
        200, "CellSpot 地图服务",
        {{"heading", "CellSpot 地图服务"},
         {"paragraphs",
          json::array({"本服务在本机运行，查询的基站不会发送给任何人。在 CellSpot "
                       "窗口中输入 MNC、LAC 和 Cell ID，点击“马上定位”即可在地图上看到基站。"})},
         {"api", "/api/cell?mnc=0&lac=4321&cellid=12345"},
         {"databasePath", databasePath},
         {"helpLink", true}});
}

// The "hasItems" flag goes with the list, as "hasIdentity" does with the identity rows on the 404
// page. The ECI rule given here is the one behind the eNodeB rows: 12345 is eNodeB 48, sector 57.
Page helpPage(std::string_view databasePath) {
    return plainPage(
        200, "使用帮助",
        {{"heading", "使用帮助"},
         {"hasItems", true},
         {"items",
          json::array(
              {"MNC：移动 0、2、7，联通 1、6，电信 11（CDMA 基站填 SID）。",
               "LAC 或 TAC（电信 CDMA 填 NID），Cell ID 或 ECI（电信 CDMA 填 BID）。",
               "数值可以是十进制，也可以是带 0x 或 &H 前缀的十六进制。",
               "LTE 小区的 ECI = eNodeB × 256 + 扇区号；同一 eNodeB 的小区显示为同一基站。",
               "坐标同时给出 WGS-84（GPS）、GCJ-02（高德、腾讯）和 BD-09（百度）三种，每行可复制。",
               "数据库中没有该基站但有同区域的基站时，显示的是“区域估计位置”，不是基站本身。"})},
         {"databasePath", databasePath}});
}

}  // namespace cellspot::service
