#include "map_page.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "celldb/data_credit.h"
#include "celldb/dates.h"
#include "celldb/geo.h"
#include "celldb/lookup_json.h"
#include "core/decimal_text.h"
#include "core/utf8.h"
#include "operators/network_operator.h"
#include "places/place.h"

namespace cellspot::service {
namespace {

using celldb::LatLon;

constexpr double kMinimumEstimateRadius = 500.0;

std::string pageStart(std::string_view title, bool withMap) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>";
    html += escapeHtml(title);
    html += " · CellSpot</title>";
    if (withMap) {
        html += "<link rel=\"stylesheet\" href=\"/assets/leaflet/leaflet.css\">";
    }
    html += "<link rel=\"stylesheet\" href=\"/assets/cellspot.css\"></head><body>";
    return html;
}

// A page without a map: its body HTML inside the common frame.
Page plainPage(int status, std::string_view title, const std::string& body) {
    return {status,
            pageStart(title, false) + "<main class=\"page\">" + body + "</main></body></html>"};
}

void row(std::string& html, std::string_view label, std::string_view value) {
    html += "<tr><th>";
    html += escapeHtml(label);
    html += "</th><td>";
    html += escapeHtml(value);
    html += "</td></tr>";
}

void coordinateRows(std::string& html, LatLon wgs) {
    const LatLon gcj = celldb::wgs84ToGcj02(wgs);
    const LatLon bd = celldb::gcj02ToBd09(gcj);
    const auto pair = [](LatLon p) {
        return fixedDecimal(p.lat, 6) + ", " + fixedDecimal(p.lon, 6);
    };
    html += "<table class=\"coords\">";
    for (const auto& [label, point] :
         {std::pair{"WGS-84（GPS）", wgs}, std::pair{"GCJ-02（高德、腾讯）", gcj},
          std::pair{"BD-09（百度）", bd}}) {
        html += "<tr><th>";
        html += label;
        html += "</th><td class=\"coord\">" + pair(point) + "</td></tr>";
    }
    html += "</table>";
}

// The map, and the note shown over it while its tiles come from the internet.
std::string mapFrame() {
    return "<div class=\"map-frame\"><p id=\"online-note\" class=\"online-note\" hidden>"
           "这张地图的图块正从互联网下载：图块网站能看到您正在查看的位置。"
           "选择右上角的“离线地图”即可不再联网。</p><div id=\"map\"></div></div>";
}

// A point in WGS-84 with its GCJ-02 twin, for tile layers drawn in GCJ-02.
nlohmann::json position(LatLon wgs) {
    const LatLon gcj = celldb::wgs84ToGcj02(wgs);
    return {{"lat", wgs.lat}, {"lon", wgs.lon}, {"gcj", {gcj.lat, gcj.lon}}};
}

nlohmann::json mapPoint(LatLon wgs, double radius, const std::string& label, bool estimate) {
    nlohmann::json point = position(wgs);
    point["radius"] = radius;
    point["label"] = label;
    point["estimate"] = estimate;
    return point;
}

// "LTE 460-0-4321-12345 · eNodeB 48/57 · 320 米": what a neighbour's marker says.
std::string neighbourLabel(const nearby::NearbyCell& neighbour, int gnbBits) {
    const celldb::CellRow& cell = neighbour.row;
    std::string label = cell.radio + " " + std::to_string(cell.mcc) + "-" +
                        std::to_string(cell.net) + "-" + std::to_string(cell.area) + "-" +
                        std::to_string(cell.cell);
    if (const auto split = celldb::splitStation(cell.radio, cell.cell, gnbBits)) {
        label += " · " + std::string(split->stationName) + " " + std::to_string(split->station) +
                 "/" + std::to_string(split->local);
    }
    return label + " · " + std::to_string(std::lround(neighbour.distanceMetres)) + " 米";
}

nlohmann::json neighbourPoints(const nearby::NearbyResult& neighbours, int gnbBits) {
    nlohmann::json points = nlohmann::json::array();
    for (const nearby::NearbyCell& neighbour : neighbours.cells) {
        nlohmann::json point = position({neighbour.row.lat, neighbour.row.lon});
        point["label"] = neighbourLabel(neighbour, gnbBits);
        points.push_back(std::move(point));
    }
    return points;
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

nlohmann::json tileLayer(const TileSource& tiles) {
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

// "位置：浙江省 杭州市" under the heading; an estimate's line says it is the estimate's.
std::string placeNote(const places::PlaceFinder* places, LatLon wgs, bool estimate) {
    if (places == nullptr) {
        return {};
    }
    const auto place = places->find(wgs.lat, wgs.lon);
    const std::string label = estimate ? "区域估计位置：" : "位置：";
    return "<p class=\"place\">" + label +
           (place ? escapeHtml(places::placeLine(*place)) : "海上（不在任何陆地行政区内）") +
           "</p>";
}

// A line under the details saying what the small markers are, or why there are none.
std::string neighbourNote(const nearby::NearbyResult& neighbours) {
    if (!neighbours.indexed) {
        return "<p class=\"hint\">数据库还没有位置索引，无法显示周边基站；运行一次 "
               "<code>cellspot-cli import</code> 即可建立。</p>";
    }
    if (neighbours.cells.empty()) {
        return "<p class=\"hint\">附近没有其他已知基站。</p>";
    }
    return "<p class=\"hint\">地图上的小圆点是附近已知的 " +
           std::to_string(neighbours.cells.size()) + " 个基站" +
           (neighbours.more ? "（只显示最近的这些）" : "") + "，点击可看标识。</p>";
}

// The JSON block the map script reads; "<" is escaped so no value can end the script.
std::string dataBlock(const nlohmann::json& points, const nlohmann::json& neighbours,
                      const TileSource& tiles) {
    const nlohmann::json data = {{"points", points},
                                 {"neighbours", neighbours},
                                 {"tiles", tileLayer(tiles)},
                                 {"basemap", "/basemap/"}};
    std::string text = data.dump();
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        if (c == '<') {
            safe += "\\u003c";
        } else {
            safe += c;
        }
    }
    return "<script type=\"application/json\" id=\"cell-data\">" + safe +
           "</script><script src=\"/assets/leaflet/leaflet.js\"></script>"
           "<script src=\"/assets/cellspot-basemap.js\"></script>"
           "<script src=\"/assets/cellspot-map.js\"></script>";
}

std::string importAdvice(std::string_view databasePath) {
    return "<p>导入公开的基站数据（OpenCellID 等，CSV 或 .gz）：<br><code>cellspot-cli import "
           "--mcc "
           "460 文件.csv.gz</code><br>数据库位置：<code>" +
           escapeHtml(databasePath) + "</code></p>";
}

// The operator the MNC belongs to, and a line when the window's choice differs.
std::string operatorNote(const MapRequest& request) {
    const std::string mismatch = operators::choiceMismatch(toUtf8(request.operatorText),
                                                           request.query.mcc, request.query.mnc);
    return mismatch.empty() ? std::string() : "<p class=\"note\">" + escapeHtml(mismatch) + "</p>";
}

std::string identityRows(const MapRequest& request, const celldb::LookupResult& result) {
    const celldb::IdentityLabels labels = celldb::labelsFor(result);
    std::string html;
    row(html, "运营商", celldb::networkOf(request.query, result).label());
    row(html, "MCC", std::to_string(request.query.mcc));
    row(html, labels.mnc, std::to_string(request.query.mnc));
    row(html, labels.area, std::to_string(request.query.area));
    row(html, labels.cell, std::to_string(request.query.cell));
    return html;
}

std::string sampleNote(bool sample, bool noDatabase, std::string_view databasePath) {
    if (!sample) {
        return {};
    }
    std::string html = "<p class=\"note\">示例数据：以下为虚构的示例基站，并非真实位置。</p>";
    if (noDatabase) {
        html += "<p>尚未导入基站数据库。</p>" + importAdvice(databasePath);
    }
    return html;
}

// Who made the cell's data and under which licence, and the day of the data with a
// warning once it is old.
void creditRows(std::string& html, const celldb::CellHit& hit) {
    row(html, "数据来源", hit.source + (hit.sample ? "（示例数据）" : ""));
    const std::string credit = celldb::creditLine(hit.credit);
    row(html, "数据提供", credit.empty() ? "未知" : credit);
    if (hit.dataDay.empty()) {
        return;
    }
    row(html, "数据日期", hit.dataDay);
    const auto age = celldb::daysSince(hit.dataDay, static_cast<long long>(std::time(nullptr)));
    if (age && *age > celldb::kStaleDataDays && !hit.sample) {
        html += "<tr><td colspan=\"2\" class=\"note\">数据已有 " + std::to_string(*age) +
                " 天，超过 " + std::to_string(celldb::kStaleDataDays) +
                " 天，基站可能已变动。请运行 cellspot-cli update --diffs 更新。</td></tr>";
    }
}

// "eNodeB / 扇区" for LTE, "gNB / 小区" for NR, with their numbers.
void stationRow(std::string& html, const celldb::CellRow& cell, int gnbBits) {
    const auto split = celldb::splitStation(cell.radio, cell.cell, gnbBits);
    if (!split) {
        return;
    }
    const bool lte = cell.radio == "LTE";
    row(html, std::string(split->stationName) + (lte ? " / 扇区" : " / 小区"),
        std::to_string(split->station) + " / " + std::to_string(split->local) +
            (lte ? "" : "（" + std::to_string(gnbBits) + " 位 gNB ID）"));
}

// The cells learnt from the user's own observations, each beside the dump's row if any.
void learntSections(std::string& html, nlohmann::json& points, const celldb::LookupResult& result) {
    for (const celldb::LearntHit& hit : result.learnt) {
        const celldb::LearntCell& cell = hit.cell;
        const std::string heading =
            hit.radio + " 本机测量，" + std::to_string(cell.observations) + " 次";
        html += "<h2>" + escapeHtml(heading) + "</h2><table>";
        row(html, "覆盖半径",
            std::to_string(static_cast<long long>(cell.rangeMetres)) + " 米（约 68% 的测量在内）");
        row(html, "测量时间",
            celldb::formatUtcDate(cell.firstMs / 1000) + " 至 " +
                celldb::formatUtcDate(cell.lastMs / 1000));
        if (cell.moved) {
            row(html, "说明", "基站位置已变动，只采用变动后的测量");
        }
        for (const bands::BandMatch& band : celldb::measuredBands(hit)) {
            row(html, "频段", bands::describe(band));
        }
        if (const auto apart = celldb::distanceToDump(hit, result.cells)) {
            row(html, "与公开数据相距", std::to_string(static_cast<long long>(*apart)) + " 米");
        }
        html += "</table>";
        coordinateRows(html, cell.centre);
        points.push_back(mapPoint(cell.centre, cell.rangeMetres, heading, false));
    }
}

Page cellPage(const MapRequest& request, const LookupPool::Answer& answer,
              const nearby::NearbyResult& neighbours, const TileSource& tiles,
              std::string_view databasePath, int gnbBits, const places::PlaceFinder* places) {
    const auto& cells = answer.result.cells;
    const auto& learnt = answer.result.learnt;
    std::string html = pageStart("基站位置", true);
    html += mapFrame() + "<section class=\"info\"><h1>基站位置</h1>";
    html += placeNote(places,
                      cells.empty() ? learnt.front().cell.centre
                                    : LatLon{cells.front().row.lat, cells.front().row.lon},
                      false);
    bool sample = false;
    for (const auto& hit : cells) {
        sample = sample || hit.sample;
    }
    html += sampleNote(sample, answer.fromSampleBecauseNoDatabase, databasePath);
    html += operatorNote(request);
    html += "<table>" + identityRows(request, answer.result) + "</table>";

    nlohmann::json points = nlohmann::json::array();
    for (const auto& hit : cells) {
        const celldb::CellRow& cell = hit.row;
        html += "<h2>" + escapeHtml(cell.radio) + "</h2><table>";
        row(html, "制式", cell.radio);
        stationRow(html, cell, gnbBits);
        row(html, "覆盖半径", std::to_string(cell.range) + " 米");
        row(html, "采样数", std::to_string(cell.samples));
        row(html, "最后更新", celldb::formatUtcDate(cell.updated));
        creditRows(html, hit);
        html += "</table>";
        coordinateRows(html, {cell.lat, cell.lon});
        points.push_back(mapPoint({cell.lat, cell.lon}, static_cast<double>(cell.range),
                                  cell.radio + " " + std::to_string(cell.cell), false));
    }
    learntSections(html, points, answer.result);
    html += neighbourNote(neighbours) + "</section>" +
            dataBlock(points, neighbourPoints(neighbours, gnbBits), tiles) + "</body></html>";
    return {200, std::move(html)};
}

Page areaPage(const MapRequest& request, const LookupPool::Answer& answer,
              const nearby::NearbyResult& neighbours, const TileSource& tiles,
              std::string_view databasePath, int gnbBits, const places::PlaceFinder* places) {
    const celldb::AreaEstimate& area = *answer.result.area;
    const celldb::IdentityLabels labels = celldb::labelsFor(answer.result);
    std::string html = pageStart("区域估计位置", true);
    html += mapFrame() + "<section class=\"info\"><h1>区域估计位置</h1>";
    html += placeNote(places, area.centre, true);
    html += "<p class=\"note\">数据库中没有这个基站。下面是同一" + escapeHtml(labels.area) +
            "内已知 " + std::to_string(area.cellCount) +
            " 个基站的中心位置，只是区域估计，不是该基站的实际位置。</p>";
    html += sampleNote(area.sample, answer.fromSampleBecauseNoDatabase, databasePath);
    html += operatorNote(request);
    html += "<table>" + identityRows(request, answer.result) + "</table><table>";
    std::string radios;
    for (const std::string& radio : area.radios) {
        radios += (radios.empty() ? "" : "、") + radio;
    }
    row(html, "区域内制式", radios);
    row(html, "分布半径", std::to_string(static_cast<long long>(area.spreadMetres)) + " 米");
    html += "</table><h2>区域中心坐标</h2>";
    coordinateRows(html, area.centre);
    const nlohmann::json points = nlohmann::json::array({mapPoint(
        area.centre, std::max(area.spreadMetres, kMinimumEstimateRadius), "区域估计", true)});
    html += neighbourNote(neighbours) + "</section>" +
            dataBlock(points, neighbourPoints(neighbours, gnbBits), tiles) + "</body></html>";
    return {200, std::move(html)};
}

Page notFoundPage(const MapRequest& request, bool noDatabase, std::string_view databasePath) {
    std::string body =
        "<h1>未找到基站</h1><p>数据库中既没有这个基站，也没有它所在区域的其他基站。"
        "查询的是：</p><table>" +
        identityRows(request, {}) + "</table>";
    if (noDatabase) {
        body += "<p>尚未导入基站数据库，目前只有示例数据。</p>";
    }
    return plainPage(404, "未找到基站", body + importAdvice(databasePath));
}

}  // namespace

std::string escapeHtml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

Page lookupPage(const MapRequest& request, const LookupPool::Answer& answer,
                const nearby::NearbyResult& neighbours, const TileSource& tiles,
                std::string_view databasePath, int gnbBits, const places::PlaceFinder* places) {
    if (!answer.result.cells.empty() || !answer.result.learnt.empty()) {
        return cellPage(request, answer, neighbours, tiles, databasePath, gnbBits, places);
    }
    if (answer.result.area) {
        return areaPage(request, answer, neighbours, tiles, databasePath, gnbBits, places);
    }
    return notFoundPage(request, answer.fromSampleBecauseNoDatabase, databasePath);
}

Page errorPage(int status, std::string_view title, std::string_view message) {
    return plainPage(status, title,
                     "<h1 class=\"error\">" + escapeHtml(title) + "</h1><p>" + escapeHtml(message) +
                         "</p><p><a href=\"/help\">使用帮助</a></p>");
}

Page homePage(std::string_view databasePath) {
    return plainPage(
        200, "CellSpot 地图服务",
        "<h1>CellSpot "
        "地图服务</h1><p>本服务在本机运行，查询的基站不会发送给任何人。"
        "在 CellSpot 窗口中输入 MNC、LAC 和 Cell ID，点击“马上定位”即可在地图上看到基站。</p>"
        "<p>脚本可以使用 JSON "
        "接口：<code>/api/cell?mnc=0&amp;lac=4321&amp;cellid=12345</code></p>" +
            importAdvice(databasePath) + "<p><a href=\"/help\">使用帮助</a></p>");
}

Page helpPage(std::string_view databasePath) {
    return plainPage(
        200, "使用帮助",
        "<h1>使用帮助</h1><ul>"
        "<li>MNC：移动 0、2、7，联通 1、6，电信 11（CDMA 基站填 SID）。</li>"
        "<li>LAC 或 TAC（电信 CDMA 填 NID），Cell ID 或 ECI（电信 CDMA 填 BID）。</li>"
        "<li>数值可以是十进制，也可以是带 0x 或 &amp;H 前缀的十六进制。</li>"
        "<li>LTE 小区的 ECI = eNodeB × 256 + 扇区号。</li>"
        "<li>坐标同时给出 WGS-84（GPS）、GCJ-02（高德、腾讯）和 BD-09（百度）三种。</li>"
        "<li>数据库中没有该基站但有同区域的基站时，显示的是“区域估计位置”，不是基站本身。</li></"
        "ul>" +
            importAdvice(databasePath));
}

}  // namespace cellspot::service
