#include "assets.h"

#include <array>
#include <fstream>
#include <sstream>

#include "basemap/basemap_script.h"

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
  // The map sets its own zoom limits: fitting a small circle would otherwise zoom without end.
  var map = L.map(mapElement, { minZoom: 2, maxZoom: 18, zoomControl: true });
  var note = document.getElementById('online-note');
  // Base layers: the offline basemap, and the tile layer from the settings if there is one.
  // Only one shows at a time, and markers follow its coordinate system.
  var offline = CellSpotBasemap.create(map, data.basemap);
  function asHtmlText(text) {
    var holder = document.createElement('span');
    holder.textContent = text;
    return holder.innerHTML;
  }
  var bases = { '离线地图': offline };
  var active = { layer: offline, gcj02: false };
  var tileLayer = null;
  if (data.tiles) {
    var tiles = L.tileLayer(data.tiles.url, { maxZoom: 19, attribution: data.tiles.attribution });
    // A WGS-84 tile package lies over the offline basemap, which shows where it has no tiles.
    tileLayer = data.tiles.online || data.tiles.gcj02 ? tiles
        : L.layerGroup([CellSpotBasemap.create(map, data.basemap), tiles]);
    tileLayer.options.gcj02 = data.tiles.gcj02;
    // Leaflet shows a layer's name as HTML; the host comes from a setting, shown as text.
    bases[data.tiles.online ? '在线地图（' + asHtmlText(data.tiles.host) + '）' : '本机瓦片包'] = tileLayer;
  }
  L.control.layers(bases, null, { collapsed: false, position: 'topright' }).addTo(map);
  function at(point) {
    return active.gcj02 ? point.gcj : [point.lat, point.lon];
  }
  // The view comes first: Leaflet only places layers on a map that has one.
  var bounds = null;
  data.points.forEach(function (point) {
    var area = L.latLng(point.lat, point.lon).toBounds(2 * Math.max(point.radius, 50));
    bounds = bounds ? bounds.extend(area) : area;
  });
  // The offline basemap has no streets: it opens wider, where its towns and borders show.
  var opensOnline = !!(data.tiles && data.tiles.shownFirst);
  map.fitBounds(bounds, { padding: [20, 20], maxZoom: opensOnline ? 16 : 10 });
  var placed = [];
  // Known cells around the one looked up: small markers under it, named on click.
  (data.neighbours || []).forEach(function (cell) {
    var label = document.createElement('span');
    label.textContent = cell.label;
    placed.push({ point: cell, layer: L.circleMarker([cell.lat, cell.lon], {
      radius: 4, color: '#55606e', weight: 1, fillColor: '#8a96a3', fillOpacity: 0.8
    }).addTo(map).bindPopup(label) });
  });
  data.points.forEach(function (point) {
    placed.push({ point: point, layer: L.circle([point.lat, point.lon], {
      radius: Math.max(point.radius, 50),
      color: point.estimate ? '#d9822b' : '#1e63b5',
      dashArray: point.estimate ? '6 6' : null,
      fillOpacity: 0.15
    }).addTo(map) });
    // Labels come from the database file: shown as text, never read as markup.
    var label = document.createElement('span');
    label.textContent = point.label;
    placed.push({ point: point, layer: L.marker([point.lat, point.lon], { title: point.label })
      .addTo(map).bindPopup(label) });
  });
  function show(layer) {
    var gcj02 = !!(layer.options && layer.options.gcj02);
    if (gcj02 !== active.gcj02) {
      active.gcj02 = gcj02;
      var centre = map.getCenter();
      var shift = gcj02 ? 1 : -1;
      var first = data.points[0];
      map.panTo([centre.lat + shift * (first.gcj[0] - first.lat),
                 centre.lng + shift * (first.gcj[1] - first.lon)], { animate: false });
      placed.forEach(function (item) { item.layer.setLatLng(at(item.point)); });
    }
    active.layer = layer;
    note.hidden = !(data.tiles && data.tiles.online && layer === tileLayer);
  }
  map.on('baselayerchange', function (event) { show(event.layer); });
  var first = opensOnline ? tileLayer : offline;
  first.addTo(map);
  show(first);
})();
)js";

constexpr std::string_view kStyle = R"css(html, body { margin: 0; height: 100%; }
body { display: flex; font: 13px/1.5 "WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif;
  color: #222; background: #fafafa; }
#map { height: 100%; background: #e8eef2; }
.online-note { position: absolute; left: 0; right: 0; top: 0; z-index: 1000; margin: 0;
  padding: 3px 8px; background: #fff4e0; border-bottom: 1px solid #e8b35a; font-size: 12px; }
.place { font-size: 14px; margin: 2px 0 8px; }
.map-frame { flex: 1; min-width: 0; height: 100%; position: relative; }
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
    const auto shared = [](std::string text) {
        return std::make_shared<const std::string>(std::move(text));
    };
    files_["cellspot-map.js"] = {"application/javascript; charset=utf-8",
                                 shared(std::string(kMapScript))};
    files_["cellspot.css"] = {"text/css; charset=utf-8",
                              shared(std::string(kStyle) + std::string(basemap::basemapStyle()))};
    files_["cellspot-basemap.js"] = {"application/javascript; charset=utf-8",
                                     shared(std::string(basemap::basemapScript()))};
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
            files_[std::string("leaflet/") + file.name] = {
                file.type, std::make_shared<const std::string>(std::move(*body))};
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
