// Draws the page's cells from the JSON block the page carries; no inline script, so the
// page's content security policy can forbid them.
(function () {
  'use strict';

  var RADIO_COLOURS = { GSM: '#6b7280', UMTS: '#2e8b57', LTE: '#1e63b5', NR: '#8e44ad', CDMA: '#d9822b' };
  // Below this width or height the details lie over the map, folded until asked for.
  var NARROW_WIDTH = 900;
  var LOW_HEIGHT = 520;
  var MAX_ZOOM = 18;
  // The built-in basemap's data (see the README's credits).
  var BASEMAP_CREDIT = '底图：Natural Earth，ECharts';

  // Several hits for one query: each its own colour, named in a legend.
  var HIT_COLOURS = ['#d62728', '#1f77b4', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf'];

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

  // A copy button says how the copy went for a moment, then shows its caption again; a
  // second click starts that moment anew.
  function setUpCopyButtons() {
    Array.prototype.forEach.call(document.querySelectorAll('button.copy'), function (button) {
      var caption = button.textContent;
      var restore = null;
      function say(text) {
        clearTimeout(restore);
        button.textContent = text;
        restore = setTimeout(function () { button.textContent = caption; }, 1500);
      }
      button.addEventListener('click', function () {
        copyText(button.dataset.copy).then(function () { say('已复制'); },
          function () { say('无法复制'); });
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

  // Whether a package's bounds hold the view's centre at a zoom where it has tiles.
  function covers(map, bounds, minZoom) {
    return !!bounds && bounds.contains(map.getCenter()) && map.getZoom() >= minZoom;
  }

  // The map beneath the cells: the built-in basemap, each offline map package over a copy
  // of it (which shows where the package has no tiles) and the tile layer of the settings.
  // Each base is { name, layer, gcj02, online, bounds, vector }; one shows at a time, and
  // the markers follow its coordinate system.
  function bases(map, data) {
    // The built-in basemap's data is fetched and drawn once a base that holds it shows.
    function builtIn() {
      var group = L.layerGroup([], { attribution: BASEMAP_CREDIT });
      group.once('add', function () {
        group.addLayer(CellSpotBasemap.create(map, data.basemap));
      });
      return group;
    }
    // A package's base: the built-in basemap joins it beneath once the package's tiles in
    // view are drawn, or at once where the package does not cover the view. Drawing both
    // together would hold the package back.
    function overBuiltIn(tiles, bounds) {
      var group = L.layerGroup([tiles]);
      var basemap = null;
      function addBasemap() {
        if (!basemap) {
          basemap = builtIn();
          group.addLayer(basemap);
        }
      }
      tiles.once('load', addBasemap);
      group.on('add', function () {
        if (!covers(map, bounds, tiles.options.minZoom)) addBasemap();
      });
      return group;
    }
    var list = [{ name: '离线地图', layer: builtIn(), gcj02: false, online: false }];
    var byUrl = {};
    (data.offlineLayers || []).forEach(function (entry) {
      var tiles = CellSpotVectorLayer.create(entry, {
        maxZoom: MAX_ZOOM, attribution: asHtmlText(entry.attribution || '')
      });
      if (!tiles) return;
      // Leaflet shows a layer's name as HTML; the label comes from the package.
      var bounds = CellSpotVectorLayer.boundsOf(entry);
      byUrl[entry.url] = { name: asHtmlText(entry.label || entry.name),
        layer: overBuiltIn(tiles, bounds), tiles: tiles, gcj02: false, online: false,
        bounds: bounds, vector: entry.format === 'mvt' };
      list.push(byUrl[entry.url]);
    });
    var settings = data.tiles;
    var listed = settings && !settings.online ? byUrl[settings.url] : null;
    // The settings' tile package, listed among the offline layers, shows as one of them;
    // in GCJ-02 it shows as the settings say, without the built-in basemap beneath.
    if (listed && !settings.gcj02) {
      listed.settings = settings;
    } else if (settings) {
      if (listed) list.splice(list.indexOf(listed), 1);
      var settingsTiles = L.tileLayer(settings.url, { maxZoom: 19, attribution: settings.attribution });
      list.push({
        // The host comes from a setting, shown as text.
        name: settings.online ? '在线地图（' + asHtmlText(settings.host) + '）' : '本机瓦片包',
        // A WGS-84 tile package lies over the built-in basemap; a GCJ-02 one would not
        // meet its shapes.
        layer: settings.online || settings.gcj02 ? settingsTiles
          : L.layerGroup([builtIn(), settingsTiles]),
        gcj02: !!settings.gcj02, online: !!settings.online, settings: settings
      });
    }
    return list;
  }

  // The base a page opens on: the online layer if the settings say so, else a package
  // that holds the cell, else the settings' tile package if it is to show first, else the
  // built-in basemap.
  function firstBase(list, point) {
    function find(test) {
      return list.filter(test)[0];
    }
    return find(function (base) { return base.online && base.settings.shownFirst; })
      || find(function (base) { return base.bounds && base.bounds.contains([point.lat, point.lon]); })
      || find(function (base) { return base.settings && base.settings.shownFirst; })
      || list[0];
  }

  // The dot's colour of the hit at index; one hit keeps red, an estimate orange.
  function hitColour(data, point, index) {
    if (data.points.length > 1) {
      return HIT_COLOURS[index % HIT_COLOURS.length];
    }
    return point.estimate ? '#d9822b' : '#d62728';
  }

  // A small legend in the map's corner naming each hit by its colour.
  function addLegend(map, data) {
    if (data.points.length < 2) {
      return;
    }
    var legend = L.control({ position: 'bottomleft' });
    legend.onAdd = function () {
      var box = L.DomUtil.create('div', 'hits-legend');
      box.id = 'hits-legend';
      data.points.forEach(function (point, index) {
        var line = L.DomUtil.create('div', 'legend-entry', box);
        var swatch = L.DomUtil.create('span', 'swatch', line);
        swatch.style.background = hitColour(data, point, index);
        line.appendChild(document.createTextNode(point.label));
      });
      return box;
    };
    legend.addTo(map);
  }

  // The map's corner credits the cell data beside the map data of each base.
  function creditCellData(map, data) {
    (data.credits || []).forEach(function (line) {
      map.attributionControl.addAttribution(asHtmlText(line));
    });
  }

  // The map's top controls sit below the notes that lie over its top edge.
  function clearNotes(mapElement) {
    var notes = document.getElementById('map-notes');
    var height = notes ? notes.offsetHeight : 0;
    Array.prototype.forEach.call(mapElement.querySelectorAll('.leaflet-top'), function (corner) {
      corner.style.top = height + 'px';
    });
  }

  // The view comes first: Leaflet only places layers on a map that has one. It shows
  // the circles whole with a margin of their surroundings.
  function fitView(map, data, mapElement) {
    var bounds = null;
    data.points.forEach(function (point) {
      var area = L.latLng(point.lat, point.lon).toBounds(2 * Math.max(point.radius, 50));
      bounds = bounds ? bounds.extend(area) : area;
    });
    map.fitBounds(bounds.pad(0.25), { maxZoom: 17 });
    mapElement.dataset.view = 'fitted';
  }

  // Markers drawn at a point, kept with it so that they can follow the base's coordinates.
  function placedOn(placed, point, layer) {
    placed.push({ point: point, layer: layer });
    return layer;
  }

  // Circles show reach and let clicks through to the dots inside them.
  function drawCircles(map, data, placed) {
    var several = data.points.length > 1;
    data.points.forEach(function (point, index) {
      placedOn(placed, point, L.circle([point.lat, point.lon], {
        radius: Math.max(point.radius, 50),
        color: several ? hitColour(data, point, index) : (point.estimate ? '#d9822b' : '#1e63b5'),
        dashArray: point.estimate ? '6 6' : null,
        fillOpacity: point.rough ? 0.05 : 0.12,
        interactive: false,
        className: 'cell-circle'
      }).addTo(map));
    });
  }

  // Known cells around: clustered while far away, coloured by radio, named on click.
  function drawNeighbours(map, data, placed) {
    var neighbours = typeof L.markerClusterGroup === 'function'
      ? L.markerClusterGroup({ disableClusteringAtZoom: 15, showCoverageOnHover: false, maxClusterRadius: 40 })
      : L.layerGroup();
    (data.neighbours || []).forEach(function (cell) {
      neighbours.addLayer(placedOn(placed, cell, L.circleMarker([cell.lat, cell.lon], {
        radius: 5, color: '#fff', weight: 1, fillColor: colourOf(cell.radio), fillOpacity: 0.9,
        className: 'neighbour'
      }).bindPopup(textNode(cell.label))));
    });
    neighbours.addTo(map);
  }

  // The site's cells: one group, each tied to the site's estimated position by a line.
  // Returns the lines with their ends.
  function drawSite(map, site, placed) {
    var lines = [];
    if (!site) return lines;
    site.cells.forEach(function (cell) {
      lines.push({ from: site, to: cell, layer: L.polyline([[site.lat, site.lon], [cell.lat, cell.lon]], {
        color: colourOf(cell.radio), weight: 2, dashArray: cell.far ? '4 6' : null, interactive: false
      }).addTo(map) });
      placedOn(placed, cell, L.circleMarker([cell.lat, cell.lon], {
        radius: 6, color: '#222', weight: 2, fillColor: colourOf(cell.radio), fillOpacity: 1,
        className: 'site-cell'
      }).bindPopup(textNode(cell.label)).addTo(map));
    });
    placedOn(placed, site, L.circleMarker([site.lat, site.lon], {
      radius: 7, color: '#222', weight: 2, fillColor: '#fff', fillOpacity: 1, className: 'site'
    }).bindPopup(textNode(site.label)).addTo(map));
    return lines;
  }

  // The cell itself: a dot under the basemap's names, so no name is hidden.
  function drawDots(map, data, placed) {
    data.points.forEach(function (point, index) {
      placedOn(placed, point, L.circleMarker([point.lat, point.lon], {
        radius: 7, color: '#fff', weight: 2,
        fillColor: hitColour(data, point, index), fillOpacity: 1, className: 'cell-dot'
      }).bindPopup(textNode(point.label)).addTo(map));
    });
  }

  // The line that tells the online layer's tiles could not be loaded, beside the online
  // note, with a button that switches to the offline map.
  function onlineFailedLine(note, useOffline) {
    var line = document.createElement('p');
    line.id = 'online-failed';
    line.className = 'online-note';
    line.hidden = true;
    line.appendChild(document.createTextNode('在线地图的图块无法加载（可能没有联网，或图块网站没有应答）。'));
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = '改用离线地图';
    button.addEventListener('click', useOffline);
    line.appendChild(button);
    note.parentNode.insertBefore(line, note.nextSibling);
    return line;
  }

  // Shows the first base and follows the switcher: markers move to GCJ-02 coordinates
  // and back with the base, the online note shows while the map comes from the internet.
  function followBases(map, data, list, mapElement, drawn) {
    var note = document.getElementById('online-note');
    var active = { gcj02: false, base: null };
    function at(point) {
      return active.gcj02 ? point.gcj : [point.lat, point.lon];
    }
    // A vector package names places itself: the built-in basemap's names would stand
    // beside its own while the view is on the package.
    function hideBuiltInNames() {
      var base = active.base;
      mapElement.classList.toggle('package-names',
        !!(base && base.vector && covers(map, base.bounds, base.tiles.options.minZoom)));
    }
    function show(base) {
      if (base.gcj02 !== active.gcj02) {
        active.gcj02 = base.gcj02;
        var centre = map.getCenter();
        var shift = base.gcj02 ? 1 : -1;
        var reference = data.points[0];
        var moved = L.latLng(reference.gcj);
        map.panTo([centre.lat + shift * (moved.lat - reference.lat),
          centre.lng + shift * (moved.lng - reference.lon)], { animate: false });
        drawn.placed.forEach(function (item) { item.layer.setLatLng(at(item.point)); });
        drawn.lines.forEach(function (line) { line.layer.setLatLngs([at(line.from), at(line.to)]); });
      }
      active.base = base;
      note.hidden = !base.online;
      failed.hidden = true;
      clearNotes(mapElement);
      hideBuiltInNames();
    }
    // An online layer whose tiles do not come says so, and offers the offline map.
    var failed = onlineFailedLine(note, function () {
      var offline = list[0];
      map.removeLayer(active.base.layer);
      offline.layer.addTo(map);
      show(offline);
    });
    list.forEach(function (base) {
      if (!base.online) return;
      base.layer.on('tileerror', function () {
        if (active.base === base && failed.hidden) {
          note.hidden = true;
          failed.hidden = false;
          clearNotes(mapElement);
        }
      });
    });
    // Tests and the benchmark wait for this: the package's tiles in view are drawn.
    list.forEach(function (base) {
      if (!base.tiles) return;
      base.tiles.on('load', function () {
        if (!mapElement.dataset.packageDrawnMs) {
          mapElement.dataset.packageDrawnMs = String(Math.round(performance.now()));
        }
        mapElement.dataset.package = 'drawn';
      });
    });
    map.on('baselayerchange', function (event) {
      show(list.filter(function (base) { return base.layer === event.layer; })[0]);
    });
    map.on('moveend', hideBuiltInNames);
    window.addEventListener('resize', function () { clearNotes(mapElement); });
    var shownFirst = firstBase(list, data.points[0]);
    shownFirst.layer.addTo(map);
    show(shownFirst);
  }

  function drawMap(data, mapElement) {
    L.Icon.Default.imagePath = '/assets/leaflet/images/';
    // The map sets its own zoom limits: fitting a small circle would otherwise zoom without end.
    var map = L.map(mapElement, { minZoom: 2, maxZoom: MAX_ZOOM, zoomControl: true });
    L.control.scale({ imperial: false }).addTo(map);
    var list = bases(map, data);
    var named = {};
    list.forEach(function (base) { named[base.name] = base.layer; });
    L.control.layers(named, null, { collapsed: false, position: 'topright' }).addTo(map);
    fitView(map, data, mapElement);
    var placed = [];
    drawCircles(map, data, placed);
    drawNeighbours(map, data, placed);
    var lines = drawSite(map, data.site, placed);
    drawDots(map, data, placed);
    addLegend(map, data);
    creditCellData(map, data);
    followBases(map, data, list, mapElement, { placed: placed, lines: lines });
    return map;
  }

  var pageData = JSON.parse(document.getElementById('cell-data').textContent);
  var mapHolder = document.getElementById('map');
  var shownMap = null;
  setUpCopyButtons();
  setUpDetails(function () {
    if (shownMap) {
      shownMap.invalidateSize();
    }
  });
  if (typeof L === 'undefined' || !pageData.points.length) {
    mapHolder.classList.add('no-map');
    return;
  }
  shownMap = drawMap(pageData, mapHolder);
}());
