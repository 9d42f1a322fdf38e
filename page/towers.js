// The tower map, the service's home page: every known cell drawn from the cell layer's
// vector tiles (/cells/{z}/{x}/{y}.mvt) over the built-in basemap, coloured by operator,
// counted in clusters from afar; filters ask for other tiles; a click on a cell shows its
// card (what /api/cell answers, with its site's sectors) and a link to its map page; the
// search box moves the map to a cell or a place. Every request goes to this service.
(function () {
  'use strict';

  var COLOURS = { mobile: '#1565c0', unicom: '#d32f2f', telecom: '#2e7d32',
    broadnet: '#8e24aa', other: '#757575' };
  var OPERATOR_NAMES = { mobile: '中国移动', unicom: '中国联通', telecom: '中国电信',
    broadnet: '中国广电', other: '其他' };
  var CLUSTER_COLOUR = '#ef6c00';
  var MAX_DATA_ZOOM = 14;
  var CELL_ZOOM = 16;
  var SECONDS_PER_DAY = 86400;
  var SECONDS_PER_YEAR = 365 * SECONDS_PER_DAY;
  var FONT = '"WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif';

  var data = JSON.parse(document.getElementById('towers-data').textContent);
  var mapHolder = document.getElementById('map');

  function checkedValues(name) {
    var boxes = document.querySelectorAll('input[name=' + name + ']');
    var values = [];
    boxes.forEach(function (box) { if (box.checked) values.push(box.value); });
    return values.length === boxes.length ? null : values;
  }

  // The tiles' query for the filters as they stand; '' when they keep every cell.
  function filterQuery() {
    var parts = [];
    var operators = checkedValues('operator');
    var radios = checkedValues('radio');
    if (operators) parts.push('operator=' + operators.join(','));
    if (radios) parts.push('radio=' + radios.join(','));
    var source = document.getElementById('filter-source').value;
    if (source) parts.push('source=' + source);
    if (document.getElementById('filter-recent').checked) {
      // From the start of a day, so the tiles asked for all day are the ones the service keeps.
      var today = Math.floor(Date.now() / 1000 / SECONDS_PER_DAY) * SECONDS_PER_DAY;
      parts.push('since=' + (today - SECONDS_PER_YEAR));
    }
    return parts.length ? '?' + parts.join('&') : '';
  }

  // What protomaps-leaflet asks of a tile source, answered from the service's cell tiles.
  function cellTiles(query) {
    return {
      getZxy: function (z, x, y, signal) {
        var url = '/cells/' + z + '/' + x + '/' + y + '.mvt' + query;
        return fetch(url, { signal: signal }).then(function (response) {
          if (!response.ok) throw new Error(url + ': ' + response.status);
          return response.arrayBuffer().then(function (bytes) { return { data: bytes }; });
        });
      }
    };
  }

  function clusterRadius(z, feature) {
    return 5 + Math.min(16, Math.log(1 + feature.props.count) * 1.8);
  }

  // A cluster's count as people read it: 987, 1.2万, 3.4亿.
  function countText(count) {
    var units = [[1e8, '亿'], [1e4, '万']];
    for (var i = 0; i < units.length; i++) {
      if (count >= units[i][0]) {
        var shown = count / units[i][0];
        return (shown >= 100 ? Math.round(shown) : Number(shown.toFixed(1))) + units[i][1];
      }
    }
    return String(count);
  }

  // The count over each cluster's circle; the tiles carry it as a number, a label needs text.
  function countLabels() {
    var text = new protomapsL.CenteredTextSymbolizer({
      labelProps: ['countText'], fill: '#ffffff', stroke: '#7a3300', width: 2,
      fontFamily: FONT, fontWeight: 600, fontSize: 11
    });
    return {
      place: function (layout, geom, feature) {
        feature.props.countText = countText(feature.props.count);
        return text.place(layout, geom, feature);
      }
    };
  }

  function cellLayer(query) {
    var S = protomapsL;
    return S.leafletLayer({
      url: cellTiles(query),
      maxDataZoom: MAX_DATA_ZOOM,
      paintRules: [
        { dataLayer: 'clusters', symbolizer: new S.CircleSymbolizer({
          radius: clusterRadius, fill: CLUSTER_COLOUR, opacity: 0.7, stroke: '#ffffff', width: 1 }) },
        { dataLayer: 'cells', symbolizer: new S.CircleSymbolizer({
          radius: 5,
          fill: function (z, feature) { return COLOURS[feature.props.operator] || COLOURS.other; },
          stroke: function (z, feature) { return feature.props.learnt ? '#000000' : '#ffffff'; },
          width: 1.5, opacity: 1 }) }
      ],
      labelRules: [{ dataLayer: 'clusters', symbolizer: countLabels() }],
      attribution: '基站：本机数据库'
    });
  }

  function addRow(table, label, value) {
    var row = table.insertRow();
    row.insertCell().textContent = label;
    row.insertCell().textContent = value;
  }

  function dateText(seconds) {
    return seconds ? new Date(seconds * 1000).toISOString().slice(0, 10) : '未知';
  }

  function sectorsText(site) {
    if (!site || !site.cells || !site.cells.length) return '';
    return site.kind + ' ' + site.id + ' 的小区：' + site.cells.map(function (cell) {
      return cell.local;
    }).join('、');
  }

  // The card of a cell from the tile (or a search): the tile's values at once, then what
  // /api/cell tells of it and its site.
  function showCard(cell) {
    var card = document.getElementById('cell-card');
    var rows = document.getElementById('cell-card-rows');
    var sectors = document.getElementById('cell-card-sectors');
    var link = document.getElementById('cell-card-link');
    card.hidden = false;
    document.getElementById('cell-card-title').textContent =
      (OPERATOR_NAMES[cell.operator] || '') + ' ' + cell.radio + ' 基站';
    rows.textContent = '';
    sectors.textContent = '';
    link.hidden = true;
    addRow(rows, '标识', cell.mcc + '-' + cell.mnc + '-' + cell.lac + '-' + cell.cell);
    if (cell.site !== undefined) addRow(rows, '基站号', String(cell.site));
    addRow(rows, '来源', cell.learnt ? '自己测得' : '基站数据库');
    var params = 'mcc=' + cell.mcc + '&mnc=' + cell.mnc + '&lac=' + cell.lac + '&cellid=' + cell.cell;
    fetch('/api/cell?' + params).then(function (response) { return response.json(); })
      .then(function (answer) {
        var found = (answer.cells || [])[0] || (answer.learnt || [])[0];
        if (!found) return;
        var at = found.position.wgs84;
        addRow(rows, '位置 WGS-84', at.lat.toFixed(6) + ', ' + at.lon.toFixed(6));
        if (found.range_m !== undefined) addRow(rows, '覆盖半径', Math.round(found.range_m) + ' 米');
        if (found.updated !== undefined) addRow(rows, '更新', dateText(found.updated));
        if (found.place) addRow(rows, '地点', found.place.line);
        sectors.textContent = sectorsText(found.site);
      }).catch(function () {});
    fetch('/api/map-address?' + params).then(function (response) { return response.json(); })
      .then(function (answer) {
        if (!answer.url) return;
        link.href = answer.url;
        link.hidden = false;
      }).catch(function () {});
  }

  function cellOfSearch(found) {
    return { mcc: found.mcc, mnc: found.mnc, lac: found.area, cell: found.cell,
      radio: found.radio, operator: found.operator, learnt: false };
  }

  function featureAt(layer, latlng) {
    var picked = null;
    layer.queryTileFeaturesDebug(latlng.lng, latlng.lat, 10).forEach(function (features) {
      features.forEach(function (item) {
        if (!picked || (item.layerName === 'cells' && picked.layerName !== 'cells')) picked = item;
      });
    });
    return picked;
  }

  function start() {
    if (typeof L === 'undefined' || typeof protomapsL === 'undefined') {
      mapHolder.classList.add('no-map');
      return null;
    }
    var map = L.map(mapHolder, { minZoom: 3, maxZoom: 18, zoomControl: true });
    L.control.scale({ imperial: false }).addTo(map);
    map.setView([data.centre.lat, data.centre.lon], data.zoom);
    CellSpotBasemap.create(map, data.basemap).addTo(map);
    // data-cells says when the cells in view are drawn, for tests and screenshots.
    function shown(layer) {
      mapHolder.dataset.cells = 'loading';
      layer.on('loading', function () { mapHolder.dataset.cells = 'loading'; });
      layer.on('load', function () { mapHolder.dataset.cells = 'drawn'; });
      return layer.addTo(map);
    }
    var cells = shown(cellLayer(filterQuery()));
    function refilter() {
      map.removeLayer(cells);
      cells = shown(cellLayer(filterQuery()));
    }
    document.querySelectorAll('.towers-filter input, .towers-filter select').forEach(function (input) {
      input.addEventListener('change', refilter);
    });
    map.on('click', function (event) {
      var picked = featureAt(cells, event.latlng);
      if (!picked) return;
      if (picked.layerName === 'cells') {
        showCard(picked.feature.props);
      } else {
        map.setView(event.latlng, Math.min(map.getZoom() + 3, MAX_DATA_ZOOM + 1));
      }
    });
    return map;
  }

  var towerMap = start();
  var search = CellSpotSearch.attach(document.getElementById('search-box'), {
    cell: function (found) {
      if (towerMap) towerMap.setView([found.lat, found.lon], CELL_ZOOM);
      showCard(cellOfSearch(found));
    },
    place: function (place) {
      if (towerMap) towerMap.fitBounds([[place.south, place.west], [place.north, place.east]]);
    }
  });
  var asked = new URLSearchParams(window.location.search).get('q');
  if (asked && search) search.run(asked);
  window.cellspotTowerMap = towerMap;
}());
