// CellSpotVectorStyle: how a vector map package with the Protomaps basemap layers (earth,
// water, landuse, roads, buildings, places, boundaries, pois) is drawn. Light and muted,
// so that the cell's circle and dots stay the strongest colours on the map; names in
// Chinese where the data has them. Canvas text uses the machine's own fonts: nothing is
// fetched for it.
var CellSpotVectorStyle = (function () {
  'use strict';

  // The colours protomaps-leaflet's paint rules read (its "flavor"); land matches the
  // built-in basemap's, so the two meet without a seam.
  var COLOURS = {
    earth: '#f3efe4', water: '#b9d6ea',
    park_a: '#e3ebd8', park_b: '#d9e6cf', wood_a: '#dfe8d5', wood_b: '#d5e3cb',
    scrub_a: '#e4ead9', scrub_b: '#dce6d2', glacier: '#f4f6f7', sand: '#efe9d8',
    beach: '#f1ebd6', hospital: '#f0e3e1', industrial: '#e9e6e1', school: '#efe7da',
    zoo: '#e3e8dc', aerodrome: '#e8e7e4', runway: '#dddcd8', pier: '#e4e2dd',
    pedestrian: '#eeebe4', buildings: '#d9d3c7',
    major: '#c9c6c0', railway: '#b5b2ac', boundaries: '#b9a9c9'
  };
  var NAMES = ['name:zh-Hans', 'name:zh', 'name'];
  var FONT = '"WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif';
  var HALO = '#ffffff';

  function kindOf(feature) {
    return feature.props.kind;
  }
  function kindIn(kinds) {
    return function (z, feature) { return kinds.indexOf(kindOf(feature)) >= 0; };
  }
  function text(fill, weight, size) {
    return new protomapsL.CenteredTextSymbolizer({
      labelProps: NAMES, fill: fill, stroke: HALO, width: 2, lineHeight: 1.3,
      fontFamily: FONT, fontWeight: weight, fontSize: size
    });
  }
  function lineText(fill) {
    return new protomapsL.LineLabelSymbolizer({
      labelProps: NAMES, fill: fill, stroke: HALO, width: 2,
      fontFamily: FONT, fontWeight: 400, fontSize: 11
    });
  }
  // Larger towns get larger names (population_rank runs to about 15 for big cities).
  function localitySize(z, feature) {
    var rank = feature ? feature.props.population_rank || 0 : 0;
    return rank >= 11 ? 15 : rank >= 8 ? 13 : 12;
  }
  // A point of interest is named from the zoom its data gives it, or from 16.
  function poiShown(z, feature) {
    return z >= Math.max(feature.props.min_zoom || 16, 15);
  }

  function paintRules() {
    return protomapsL.paintRules(COLOURS);
  }

  function labelRules() {
    return [
      { dataLayer: 'places', symbolizer: text('#3a3a3a', 600, localitySize),
        filter: kindIn(['locality']),
        sort: function (a, b) { return (a.min_zoom || 0) - (b.min_zoom || 0); } },
      { dataLayer: 'places', minzoom: 12, symbolizer: text('#6b6b6b', 400, 11),
        filter: kindIn(['neighbourhood', 'macrohood']) },
      { dataLayer: 'places', maxzoom: 9, symbolizer: text('#5d4a73', 600, 13),
        filter: kindIn(['region']) },
      { dataLayer: 'water', symbolizer: text('#3f6f99', 400, 12),
        filter: function (z, feature) {
          return feature.geomType === protomapsL.GeomType.Point && !!kindOf(feature);
        } },
      { dataLayer: 'roads', minzoom: 13, symbolizer: lineText('#6f6a63'),
        filter: kindIn(['highway', 'major_road']) },
      { dataLayer: 'roads', minzoom: 16, symbolizer: lineText('#8a857e'),
        filter: kindIn(['minor_road']) },
      { dataLayer: 'pois', symbolizer: text('#7d6f62', 400, 11), filter: poiShown }
    ];
  }

  return { paintRules: paintRules, labelRules: labelRules };
})();
