#include "assets.h"

#include <array>
#include <fstream>
#include <sstream>

namespace cellspot::service {
namespace {

// Draws the page's cells from the JSON block the page carries; no inline script, so
// the page's content security policy can forbid them.
constexpr std::string_view kMapScript = R"js((function () {
  var data = JSON.parse(document.getElementById('cell-data').textContent);
  var mapElement = document.getElementById('map');
  if (typeof L === 'undefined' || !data.points.length) {
    mapElement.classList.add('no-map');
    return;
  }
  L.Icon.Default.imagePath = '/assets/leaflet/images/';
  // Without a tile layer nothing bounds the zoom, and fitting a small circle would zoom
  // without end: the map sets its own limits.
  var map = L.map(mapElement, { minZoom: 2, maxZoom: 19, zoomControl: true });
  if (data.tiles) {
    L.tileLayer(data.tiles, { maxZoom: 19, attribution: data.attribution }).addTo(map);
  }
  // The view comes first: Leaflet only places layers on a map that has one.
  var bounds = null;
  data.points.forEach(function (point) {
    var area = L.latLng(point.lat, point.lon).toBounds(2 * Math.max(point.radius, 50));
    bounds = bounds ? bounds.extend(area) : area;
  });
  map.fitBounds(bounds, { padding: [20, 20], maxZoom: 18 });
  // Known cells around the one looked up: small markers under it, named on click.
  (data.neighbours || []).forEach(function (cell) {
    var label = document.createElement('span');
    label.textContent = cell.label;
    L.circleMarker([cell.lat, cell.lon], {
      radius: 4, color: '#55606e', weight: 1, fillColor: '#8a96a3', fillOpacity: 0.8
    }).addTo(map).bindPopup(label);
  });
  data.points.forEach(function (point) {
    L.circle([point.lat, point.lon], {
      radius: Math.max(point.radius, 50),
      color: point.estimate ? '#d9822b' : '#1e63b5',
      dashArray: point.estimate ? '6 6' : null,
      fillOpacity: 0.15
    }).addTo(map);
    // Labels come from the database file: shown as text, never read as markup.
    var label = document.createElement('span');
    label.textContent = point.label;
    L.marker([point.lat, point.lon], { title: point.label }).addTo(map).bindPopup(label);
  });
})();
)js";

constexpr std::string_view kStyle = R"css(html, body { margin: 0; height: 100%; }
body { display: flex; font: 13px/1.5 "WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif;
  color: #222; background: #fafafa; }
#map { flex: 1; min-width: 0; height: 100%; background: #e8eef2; }
#map.no-map::after { content: "地图无法显示（离线或缺少地图组件），坐标见右侧。";
  display: block; padding: 2em; color: #666; }
.info { width: 330px; overflow-y: auto; padding: 8px 12px; box-sizing: border-box;
  border-left: 1px solid #ccc; }
.page { flex: 1; padding: 1.5em 2em; overflow-y: auto; }
h1 { font-size: 16px; margin: 4px 0 8px; }
h2 { font-size: 14px; margin: 12px 0 4px; }
table { border-collapse: collapse; width: 100%; }
th { text-align: left; font-weight: normal; color: #666; white-space: nowrap; padding-right: 8px; }
td, th { padding: 2px 4px 2px 0; vertical-align: top; }
.coord { font-family: monospace; user-select: all; }
.note { background: #fff4e0; border: 1px solid #e8b35a; padding: 4px 8px; margin: 6px 0; }
.error { color: #b00020; }
.hint { color: #666; font-size: 12px; }
code { background: #eee; padding: 0 3px; }
)css";

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

Assets::Assets(const std::string& leafletFolder) {
    files_["cellspot-map.js"] = {"application/javascript; charset=utf-8", std::string(kMapScript)};
    files_["cellspot.css"] = {"text/css; charset=utf-8", std::string(kStyle)};
    struct LeafletFile {
        const char* name;
        const char* type;
    };
    constexpr std::array<LeafletFile, 5> kLeaflet = {{
        {"leaflet.js", "application/javascript; charset=utf-8"},
        {"leaflet.css", "text/css; charset=utf-8"},
        {"images/marker-icon.png", "image/png"},
        {"images/marker-icon-2x.png", "image/png"},
        {"images/marker-shadow.png", "image/png"},
    }};
    hasLeaflet_ = true;
    for (const LeafletFile& file : kLeaflet) {
        if (auto body = readFile(leafletFolder + "/" + file.name)) {
            files_[std::string("leaflet/") + file.name] = {file.type, std::move(*body)};
        } else {
            hasLeaflet_ = false;
        }
    }
}

const Asset* Assets::find(std::string_view path) const {
    const auto found = files_.find(path);
    return found != files_.end() ? &found->second : nullptr;
}

}  // namespace cellspot::service
