/*
 * Holds the basemap's page script and style sheet as constant text and hands out views of them. In
 * the page, create() returns a Leaflet layer group at once and fills it when the four layer files
 * have arrived; from then on each zoom change adds or removes prefecture borders and names. The
 * two texts depend on each other through class names: the script puts offline-basemap on the map's
 * container and place-label classes on the names, and the style rules select by them.
 */
#include "basemap_script.h"

namespace cellspot::basemap {
namespace {

// The list of names in load() fixes the meaning of layers[0] to layers[3] in create(), so both
// must change together. The promise is kept for the page's life, so the base of the first call
// also serves later ones. Until the data arrives prefectures is null, which showForZoom allows
// for. At zoom 3 only country names show, at 7 all three kinds and the prefectures, at 9 only
// cities and prefectures. An item whose kind is not a key of labels throws, and the container's
// dataset.basemap then reads "failed: ..." instead of "drawn".
constexpr std::string_view kScript = R"js(var CellSpotBasemap = (function () {
  var layersLoaded = null;
  // The four layers are fetched once per page, whichever layer group asks first.
  function load(base) {
    if (!layersLoaded) {
      layersLoaded = Promise.all(['countries', 'provinces', 'prefectures', 'labels'].map(
        function (name) {
          return fetch(base + name + '.json').then(function (r) {
            if (!r.ok) throw new Error(name + ': ' + r.status);
            return r.json();
          });
        }));
    }
    return layersLoaded;
  }
  function pane(map, name, zIndex) {
    var element = map.getPane(name) || map.createPane(name);
    element.style.zIndex = zIndex;
    element.style.pointerEvents = 'none';
    return name;
  }
  // Names are text from the packaged data, set as text.
  function label(item) {
    var element = document.createElement('span');
    element.textContent = item.name;
    return L.marker([item.lat, item.lon], {
      pane: 'basemapLabels', interactive: false, keyboard: false,
      icon: L.divIcon({ className: 'place-label place-label-' + item.kind, html: element,
                        iconSize: null })
    });
  }
  // Which names and borders show at a zoom: the country's provinces from afar, the
  // prefectures and their names from about a province's size down to one city.
  var kinds = {
    country: function (z) { return z <= 7; },
    province: function (z) { return z >= 4 && z <= 8; },
    city: function (z) { return z >= 7; }
  };
  function create(map, base) {
    var group = L.layerGroup();
    var renderer = L.canvas({ pane: pane(map, 'basemap', 150), padding: 0.3 });
    pane(map, 'basemapLabels', 450);
    var prefectures = null;
    var labels = { country: L.layerGroup(), province: L.layerGroup(), city: L.layerGroup() };
    function showForZoom() {
      var z = map.getZoom();
      if (prefectures) {
        if (z >= 6) group.addLayer(prefectures); else group.removeLayer(prefectures);
      }
      Object.keys(labels).forEach(function (kind) {
        if (kinds[kind](z)) group.addLayer(labels[kind]); else group.removeLayer(labels[kind]);
      });
    }
    group.on('add', function () {
      map.getContainer().classList.add('offline-basemap');
      map.on('zoomend', showForZoom);
    });
    group.on('remove', function () {
      map.getContainer().classList.remove('offline-basemap');
      map.off('zoomend', showForZoom);
    });
    load(base).then(function (layers) {
      var style = function (options) {
        return L.Util.extend({ renderer: renderer, interactive: false }, options);
      };
      group.addLayer(L.geoJSON(layers[0], { style: style({
        color: '#a9a28f', weight: 1, fillColor: '#f3efe4', fillOpacity: 1 }) }));
      // China's provinces are drawn filled too: their coast is finer than the countries'.
      group.addLayer(L.geoJSON(layers[1], { style: style({
        color: '#9b7fb3', weight: 1.2, fillColor: '#f3efe4', fillOpacity: 1 }) }));
      prefectures = L.geoJSON(layers[2], { style: style({
        color: '#c2b3cf', weight: 0.8, dashArray: '4 3', fill: false }) });
      layers[3].forEach(function (item) { labels[item.kind].addLayer(label(item)); });
      showForZoom();
      map.getContainer().dataset.basemap = 'drawn';
    }).catch(function (error) {
      map.getContainer().dataset.basemap = 'failed: ' + error.message;
    });
    return group;
  }
  return { create: create };
})();
)js";

// The class endings country, province and city are the item kinds the script appends to
// place-label-. The icons have no set size, so translate(-50%, -50%) moves each name back by half
// its own width and height to centre it on its point.
constexpr std::string_view kStyle = R"css(#map.offline-basemap { background: #b7d3e6; }
.place-label { white-space: nowrap; pointer-events: none; }
.place-label span { display: inline-block; transform: translate(-50%, -50%);
  text-shadow: 0 0 2px #fff, 0 0 2px #fff; }
.place-label-country span { font-size: 13px; color: #5c5646; }
.place-label-province span { font-size: 13px; color: #5d4a73; font-weight: bold; }
.place-label-city span { font-size: 12px; color: #444; }
)css";

}  // namespace

// The view points at a constant with static storage, so it stays valid for the whole run and
// callers need not copy it.
std::string_view basemapScript() {
    return kScript;
}

std::string_view basemapStyle() {
    return kStyle;
}

}  // namespace cellspot::basemap
