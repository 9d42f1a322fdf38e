// CellSpotBasemap.create(map, base): the offline basemap, a Leaflet layer drawn from the
// layers under base: land on a sea-coloured map, borders, and names that suit the zoom.
var CellSpotBasemap = (function () {
  'use strict';

  var fetched = {};
  // Each layer file is fetched once per page, whichever layer group asks first; layers of
  // another base are other files.
  function fetchLayer(base, name) {
    var address = base + name + '.json';
    if (!fetched[address]) {
      fetched[address] = fetch(address).then(function (r) {
        if (!r.ok) throw new Error(name + ': ' + r.status);
        return r.json();
      });
    }
    return fetched[address];
  }
  // The layers every view needs, by name: countries, provinces, the index of each
  // province's prefectures, and the names.
  function load(base) {
    var names = ['countries', 'provinces', 'prefectures', 'labels'];
    return Promise.all(names.map(function (name) { return fetchLayer(base, name); }))
      .then(function (files) {
        return { countries: files[0], provinces: files[1], prefectureIndex: files[2],
                 labels: files[3] };
      });
  }
  // The prefectures (or districts) of the provinces whose boxes meet the area, from the
  // index.
  function provincesAround(base, folder, index, area) {
    return Promise.all(index.filter(function (entry) {
      var b = entry.box;
      return area.intersects(L.latLngBounds([b[1], b[0]], [b[3], b[2]]));
    }).map(function (entry) {
      // A province without district shapes draws none, and the rest still draw.
      return fetchLayer(base, folder + '/' + entry.code).catch(function () {
        return { type: 'FeatureCollection', features: [] };
      });
    }));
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
  // prefectures and their names from about a province's size down to one city, the
  // districts from a few cities' size, their names from one city's.
  var shownAt = {
    country: function (z) { return z <= 7; },
    province: function (z) { return z >= 4 && z <= 8; },
    city: function (z) { return z >= 7; },
    prefectures: function (z) { return z >= 6; },
    districts: function (z) { return z >= 8; },
    district: function (z) { return z >= 10; }
  };
  // Each feature's box, worked out once per page, so that only what lies around the view
  // is turned into map shapes.
  function boxOf(feature) {
    if (!feature.box) {
      var box = L.latLngBounds([]);
      feature.geometry.coordinates.forEach(function (polygon) {
        polygon.forEach(function (ring) {
          ring.forEach(function (p) { box.extend([p[1], p[0]]); });
        });
      });
      feature.box = box;
    }
    return feature.box;
  }
  function around(collection, area) {
    return { type: 'FeatureCollection', features: collection.features.filter(function (f) {
      return area.intersects(boxOf(f));
    }) };
  }
  var styles = {
    countries: { color: '#a9a28f', weight: 1, fillColor: '#f3efe4', fillOpacity: 1 },
    // China's provinces are filled too: their coast is finer than the countries'.
    provinces: { color: '#9b7fb3', weight: 1.2, fillColor: '#f3efe4', fillOpacity: 1 },
    prefectures: { color: '#c2b3cf', weight: 0.8, dashArray: '4 3', fill: false },
    districts: { color: '#d8cfe0', weight: 0.6, dashArray: '2 3', fill: false }
  };
  function create(map, base) {
    var group = L.layerGroup();
    var renderer = L.canvas({ pane: pane(map, 'basemap', 150), padding: 0.3 });
    pane(map, 'basemapLabels', 450);
    var data = null;
    var drawn = L.layerGroup().addTo(group);
    var covered = null;
    var coveredZoom = -1;
    function shapes(name, collection, area) {
      var style = L.Util.extend({ renderer: renderer, interactive: false }, styles[name]);
      return L.geoJSON(around(collection, area), { style: style });
    }
    // Draws the shapes and names around the view (three views wide), again once the view
    // leaves that area or the zoom changes what shows.
    // Resolves once what is around the view is drawn.
    function redraw() {
      if (!data || !map.hasLayer(group)) return Promise.resolve();
      var z = map.getZoom();
      var view = map.getBounds();
      if (covered && covered.contains(view) && coveredZoom === z) return Promise.resolve();
      var area = view.pad(1);
      covered = area;
      coveredZoom = z;
      var none = Promise.resolve([]);
      var wanted = Promise.all([
        shownAt.prefectures(z) ? provincesAround(base, 'prefectures', data.prefectureIndex, area)
                               : none,
        shownAt.districts(z) ? provincesAround(base, 'districts', data.prefectureIndex, area)
                             : none
      ]);
      return wanted.then(function (layers) {
        var prefectures = layers[0];
        var districts = layers[1];
        if (covered !== area) return;  // a later view took over
        drawn.clearLayers();
        drawn.addLayer(shapes('countries', data.countries, area));
        drawn.addLayer(shapes('provinces', data.provinces, area));
        // Under the prefectures' borders, which are drawn after them.
        districts.forEach(function (collection) {
          drawn.addLayer(shapes('districts', collection, area));
        });
        prefectures.forEach(function (collection) {
          drawn.addLayer(shapes('prefectures', collection, area));
        });
        data.labels.forEach(function (item) {
          if (shownAt[item.kind](z) && area.contains([item.lat, item.lon])) {
            drawn.addLayer(label(item));
          }
        });
        if (shownAt.district(z)) {
          districts.forEach(function (collection) {
            collection.features.forEach(function (f) {
              var item = { name: f.properties.name, kind: 'district', lat: f.properties.lat,
                           lon: f.properties.lon };
              if (area.contains([item.lat, item.lon])) drawn.addLayer(label(item));
            });
          });
        }
        // The zoom of what shows, for tests and benchmarks that wait for a redraw.
        map.getContainer().dataset.basemapZoom = String(z);
      });
    }
    group.on('add', function () {
      map.getContainer().classList.add('offline-basemap');
      map.on('moveend', redraw);
      covered = null;
      redraw();
    });
    group.on('remove', function () {
      map.getContainer().classList.remove('offline-basemap');
      map.off('moveend', redraw);
    });
    load(base).then(function (layers) {
      data = layers;
      return redraw();
    }).then(function () {
      map.getContainer().dataset.basemap = 'drawn';
    }).catch(function (error) {
      map.getContainer().dataset.basemap = 'failed: ' + error.message;
    });
    return group;
  }
  return { create: create };
})();
