// Decodes a Mapbox Vector Tile with the reference reader (@mapbox/vector-tile and pbf, from
// the page's npm folder) and prints its layers as JSON: each feature's properties and its
// point as [lon, lat].
// Usage: node decode_mvt.mjs NODE_MODULES_DIR TILE.mvt Z X Y
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, file, z, x, y] = process.argv.slice(2);
const load = (name, entry) => import(pathToFileURL(join(modules, name, entry)).href);
const { VectorTile } = await load('@mapbox/vector-tile', 'index.js');
const { default: Pbf } = await load('pbf', 'index.js');

const tile = new VectorTile(new Pbf(readFileSync(file)));
const layers = {};
for (const [name, layer] of Object.entries(tile.layers)) {
  const features = [];
  for (let i = 0; i < layer.length; i++) {
    const feature = layer.feature(i);
    const geojson = feature.toGeoJSON(Number(x), Number(y), Number(z));
    features.push({ properties: feature.properties, type: geojson.geometry.type,
      point: geojson.geometry.coordinates });
  }
  layers[name] = { version: layer.version, extent: layer.extent, features };
}
process.stdout.write(JSON.stringify({ layers }));
