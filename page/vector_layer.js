// CellSpotVectorLayer.create(entry, options): the Leaflet layer of one offline map package
// the page's data lists ({name, label, url, format, bounds: [W, S, E, N], minZoom, maxZoom,
// attribution}). Vector tiles ("mvt") are drawn on canvas by protomaps-leaflet in
// CellSpotVectorStyle; raster tiles are images. Either stays inside the package's bounds
// and zooms, asks only the page's own service for tiles, and fires 'load' once the tiles in
// view are drawn. null for a format it cannot draw.
var CellSpotVectorLayer = (function () {
  'use strict';

  // Vector tiles are made for 512-pixel tiles: a package's zoom z is drawn at zoom z + 1.
  var VECTOR_ZOOM_SHIFT = 1;
  var RASTER_FORMATS = ['png', 'jpg', 'webp'];

  function boundsOf(entry) {
    var box = entry.bounds;
    if (!Array.isArray(box) || box.length !== 4) return null;
    var west = box[0], south = box[1], east = box[2], north = box[3];
    return L.latLngBounds([south, west], [north, east]);
  }

  function tileUrl(template, z, x, y) {
    return template.replace('{z}', z).replace('{x}', x).replace('{y}', y);
  }

  // What protomaps-leaflet asks of a PMTiles archive, getZxy, answered from the service's
  // z/x/y addresses: a tile the package lacks is an empty tile, not an error, so the tiles
  // around it still count as drawn.
  function serviceTiles(template) {
    return {
      getZxy: function (z, x, y, signal) {
        var url = tileUrl(template, z, x, y);
        return fetch(url, { signal: signal }).then(function (response) {
          if (response.status === 204 || response.status === 404) return undefined;
          if (!response.ok) throw new Error(url + ': ' + response.status);
          // The service sends tiles unpacked, whatever their package stores.
          return response.arrayBuffer().then(function (data) { return { data: data }; });
        });
      }
    };
  }

  function vectorLayer(entry, options) {
    return protomapsL.leafletLayer({
      url: serviceTiles(entry.url),
      maxDataZoom: entry.maxZoom,
      paintRules: CellSpotVectorStyle.paintRules(),
      labelRules: CellSpotVectorStyle.labelRules(),
      lang: 'zh-CN',
      bounds: boundsOf(entry),
      minZoom: (entry.minZoom || 0) + VECTOR_ZOOM_SHIFT,
      maxZoom: options.maxZoom,
      attribution: options.attribution
    });
  }

  function rasterLayer(entry, options) {
    return L.tileLayer(entry.url, {
      bounds: boundsOf(entry),
      minZoom: entry.minZoom || 0,
      maxNativeZoom: entry.maxZoom,
      maxZoom: options.maxZoom,
      attribution: options.attribution
    });
  }

  // options: maxZoom, the map's; attribution, the credit as HTML.
  function create(entry, options) {
    if (entry.format === 'mvt') {
      return typeof protomapsL === 'undefined' ? null : vectorLayer(entry, options);
    }
    return RASTER_FORMATS.indexOf(entry.format) >= 0 ? rasterLayer(entry, options) : null;
  }

  return { create: create, boundsOf: boundsOf };
})();
