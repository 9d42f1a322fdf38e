// Draws the page's cells from the JSON block the page carries; no inline script, so the
// page's content security policy can forbid them.
(function () {
  'use strict';

  var RADIO_COLOURS = { GSM: '#6b7280', UMTS: '#2e8b57', LTE: '#1e63b5', NR: '#8e44ad', CDMA: '#d9822b' };
  // Below this width or height the details lie over the map, folded until asked for.
  var NARROW_WIDTH = 900;
  var LOW_HEIGHT = 520;

  function colourOf(radio) {
    return RADIO_COLOURS[radio] || '#8a96a3';
  }

  // Labels come from the database file: shown as text, never read as markup.
  function textNode(text) {
    var holder = document.createElement('span');
    holder.textContent = text;
    return holder;
  }

  function asHtmlText(text) {
    return textNode(text).innerHTML;
  }

  function copyText(text) {
    if (navigator.clipboard && window.isSecureContext) {
      return navigator.clipboard.writeText(text);
    }
    var area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.appendChild(area);
    area.select();
    var copied = document.execCommand('copy');
    document.body.removeChild(area);
    return copied ? Promise.resolve() : Promise.reject(new Error('copy refused'));
  }

  function setUpCopyButtons() {
    Array.prototype.forEach.call(document.querySelectorAll('button.copy'), function (button) {
      button.addEventListener('click', function () {
        var caption = button.textContent;
        copyText(button.dataset.copy).then(function () {
          button.textContent = '已复制';
        }, function () {
          button.textContent = '无法复制';
        });
        setTimeout(function () { button.textContent = caption; }, 1500);
      });
    });
  }

  // The details open beside the map when the window has room for both, until the user
  // opens or folds them.
  function setUpDetails(onChange) {
    var toggle = document.getElementById('details-toggle');
    if (!toggle) {
      return;
    }
    var chosen = false;
    function show(open) {
      document.body.classList.toggle('details-closed', !open);
      toggle.setAttribute('aria-expanded', open ? 'true' : 'false');
      onChange();
    }
    function roomForBoth() {
      return window.innerWidth >= NARROW_WIDTH && window.innerHeight >= LOW_HEIGHT;
    }
    show(roomForBoth());
    window.addEventListener('resize', function () {
      if (!chosen) {
        show(roomForBoth());
      }
    });
    toggle.addEventListener('click', function () {
      chosen = true;
      show(document.body.classList.contains('details-closed'));
    });
  }

  function drawMap(data, mapElement) {
    L.Icon.Default.imagePath = '/assets/leaflet/images/';
    // The map sets its own zoom limits: fitting a small circle would otherwise zoom without end.
    var map = L.map(mapElement, { minZoom: 2, maxZoom: 18, zoomControl: true });
    var note = document.getElementById('online-note');
    // Base layers: the offline basemap, and the tile layer from the settings if there is one.
    // Only one shows at a time, and markers follow its coordinate system.
    var offline = CellSpotBasemap.create(map, data.basemap);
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
    // The view comes first: Leaflet only places layers on a map that has one. It shows
    // the circles whole with a margin of their surroundings.
    var bounds = null;
    data.points.forEach(function (point) {
      var area = L.latLng(point.lat, point.lon).toBounds(2 * Math.max(point.radius, 50));
      bounds = bounds ? bounds.extend(area) : area;
    });
    map.fitBounds(bounds.pad(0.25), { maxZoom: 17 });
    mapElement.dataset.view = 'fitted';

    var placed = [];
    function place(point, layer) {
      placed.push({ point: point, layer: layer });
      return layer;
    }
    // Circles show reach and let clicks through to the dots inside them.
    data.points.forEach(function (point) {
      place(point, L.circle([point.lat, point.lon], {
        radius: Math.max(point.radius, 50),
        color: point.estimate ? '#d9822b' : '#1e63b5',
        dashArray: point.estimate ? '6 6' : null,
        fillOpacity: point.rough ? 0.05 : 0.12,
        interactive: false,
        className: 'cell-circle'
      }).addTo(map));
    });
    // Known cells around: clustered while far away, coloured by radio, named on click.
    var neighbours = typeof L.markerClusterGroup === 'function'
      ? L.markerClusterGroup({ disableClusteringAtZoom: 15, showCoverageOnHover: false, maxClusterRadius: 40 })
      : L.layerGroup();
    (data.neighbours || []).forEach(function (cell) {
      neighbours.addLayer(place(cell, L.circleMarker([cell.lat, cell.lon], {
        radius: 5, color: '#fff', weight: 1, fillColor: colourOf(cell.radio), fillOpacity: 0.9,
        className: 'neighbour'
      }).bindPopup(textNode(cell.label))));
    });
    neighbours.addTo(map);
    // The site's cells: one group, each tied to the site's estimated position by a line.
    var lines = [];
    if (data.site) {
      data.site.cells.forEach(function (cell) {
        lines.push({ from: data.site, to: cell, layer: L.polyline([at(data.site), at(cell)], {
          color: colourOf(cell.radio), weight: 2, dashArray: cell.far ? '4 6' : null, interactive: false
        }).addTo(map) });
        place(cell, L.circleMarker([cell.lat, cell.lon], {
          radius: 6, color: '#222', weight: 2, fillColor: colourOf(cell.radio), fillOpacity: 1,
          className: 'site-cell'
        }).bindPopup(textNode(cell.label)).addTo(map));
      });
      place(data.site, L.circleMarker([data.site.lat, data.site.lon], {
        radius: 7, color: '#222', weight: 2, fillColor: '#fff', fillOpacity: 1, className: 'site'
      }).bindPopup(textNode(data.site.label)).addTo(map));
    }
    // The cell itself: a dot under the basemap's names, so no name is hidden.
    data.points.forEach(function (point) {
      place(point, L.circleMarker([point.lat, point.lon], {
        radius: 7, color: '#fff', weight: 2,
        fillColor: point.estimate ? '#d9822b' : '#d62728', fillOpacity: 1, className: 'cell-dot'
      }).bindPopup(textNode(point.label)).addTo(map));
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
        lines.forEach(function (line) { line.layer.setLatLngs([at(line.from), at(line.to)]); });
      }
      active.layer = layer;
      note.hidden = !(data.tiles && data.tiles.online && layer === tileLayer);
    }
    map.on('baselayerchange', function (event) { show(event.layer); });
    var first = data.tiles && data.tiles.shownFirst ? tileLayer : offline;
    first.addTo(map);
    show(first);
    return map;
  }

  var data = JSON.parse(document.getElementById('cell-data').textContent);
  var mapElement = document.getElementById('map');
  var map = null;
  setUpCopyButtons();
  setUpDetails(function () {
    if (map) {
      map.invalidateSize();
    }
  });
  if (typeof L === 'undefined' || !data.points.length) {
    mapElement.classList.add('no-map');
    return;
  }
  map = drawMap(data, mapElement);
}());
