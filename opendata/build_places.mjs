// Writes places.bin, the boundaries that place lookups search, and the offline basemap's
// GeoJSON layers. Usage: node build_places.mjs NODE_MODULES OUTPUT_FOLDER
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { areas, cities, countryNames, ringsOf } from './sources.mjs';
import { districts, kDistrictYear } from './districts.mjs';

const [modules, output] = process.argv.slice(2);
if (!modules || !output) {
  console.error('usage: node build_places.mjs NODE_MODULES OUTPUT_FOLDER');
  process.exit(2);
}
// The packages live in the build folder, not beside this script.
const simplify = createRequire(path.join(path.resolve(modules), 'index.js'))('simplify-js');

// Drops points closer than `tolerance` degrees to the line; closed rings stay closed.
function simplifyRing(ring, tolerance) {
  const points = simplify(ring.map(([x, y]) => ({ x, y })), tolerance, false);
  return points.length >= 4 ? points.map(({ x, y }) => [x, y]) : null;
}

function simplifiedRings(rings, tolerance) {
  return rings.map((ring) => simplifyRing(ring, tolerance)).filter((ring) => ring);
}

// places.bin: "CSPLACE1", then regions. A region is a kind byte (0 a first-level area,
// 1 a prefecture, 2 a county-level district), six length-prefixed UTF-8 strings (a district
// has two more, its name and code, then a uint16 year of its data and a flags byte, 1 when
// the current division list no longer has it), and its rings of int32 pairs (longitude,
// latitude in 1e-7 degrees), little-endian throughout.
class BinaryWriter {
  constructor() { this.chunks = []; }
  u8(value) { const b = Buffer.alloc(1); b.writeUInt8(value); this.chunks.push(b); }
  u16(value) { const b = Buffer.alloc(2); b.writeUInt16LE(value); this.chunks.push(b); }
  u32(value) { const b = Buffer.alloc(4); b.writeUInt32LE(value); this.chunks.push(b); }
  text(value) {
    const bytes = Buffer.from(value ?? '', 'utf8');
    const length = Buffer.alloc(2);
    length.writeUInt16LE(bytes.length);
    this.chunks.push(length, bytes);
  }
  ring(ring) {
    const b = Buffer.alloc(4 + ring.length * 8);
    b.writeUInt32LE(ring.length, 0);
    ring.forEach(([lon, lat], i) => {
      b.writeInt32LE(Math.round(lon * 1e7), 4 + i * 8);
      b.writeInt32LE(Math.round(lat * 1e7), 8 + i * 8);
    });
    this.chunks.push(b);
  }
  buffer() { return Buffer.concat(this.chunks); }
}

function writeRegion(writer, kind, strings, rings, extra = () => {}) {
  writer.u8(kind);
  strings.forEach((value) => writer.text(value));
  extra();
  writer.u32(rings.length);
  rings.forEach((ring) => writer.ring(ring));
}

function roundedRings(rings, digits) {
  const f = 10 ** digits;
  return rings.map((ring) => ring.map(([x, y]) => [Math.round(x * f) / f, Math.round(y * f) / f]));
}

function featureCollection(features) {
  return { type: 'FeatureCollection', features };
}

function polygonFeature(name, rings, tolerance, digits) {
  const kept = roundedRings(simplifiedRings(rings, tolerance), digits);
  return kept.length ? {
    type: 'Feature', properties: { name },
    geometry: { type: 'MultiPolygon', coordinates: kept.map((ring) => [ring]) },
  } : null;
}

// The centre of a country's largest ring's box: where its name goes.
function labelPoint(rings) {
  let best = null;
  let bestArea = -1;
  for (const ring of rings) {
    const xs = ring.map((p) => p[0]);
    const ys = ring.map((p) => p[1]);
    const box = [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
    const area = (box[2] - box[0]) * (box[3] - box[1]);
    if (area > bestArea) { bestArea = area; best = box; }
  }
  return best ? [(best[0] + best[2]) / 2, (best[1] + best[3]) / 2] : null;
}

// A point inside the largest ring, for a name: the middle of the widest stretch of the ring
// along the latitude of its box's centre.
function innerPoint(rings) {
  let ring = rings[0];
  let bestArea = -1;
  for (const candidate of rings) {
    let area = 0;
    for (let i = 0, j = candidate.length - 1; i < candidate.length; j = i++) {
      area += (candidate[j][0] - candidate[i][0]) * (candidate[j][1] + candidate[i][1]);
    }
    if (Math.abs(area) > bestArea) { bestArea = Math.abs(area); ring = candidate; }
  }
  const ys = ring.map((p) => p[1]);
  const y = (Math.min(...ys) + Math.max(...ys)) / 2;
  const xs = [];
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    const [ax, ay] = ring[j];
    const [bx, by] = ring[i];
    if ((ay > y) !== (by > y)) xs.push(ax + ((y - ay) / (by - ay)) * (bx - ax));
  }
  xs.sort((a, b) => a - b);
  let best = [ring[0][0], ring[0][1]];
  let widest = -1;
  for (let i = 0; i + 1 < xs.length; i += 2) {
    if (xs[i + 1] - xs[i] > widest) { widest = xs[i + 1] - xs[i]; best = [(xs[i] + xs[i + 1]) / 2, y]; }
  }
  return best.map((v) => Math.round(v * 1e4) / 1e4);
}

const allAreas = areas(modules);
const allCities = cities(modules);
const writer = new BinaryWriter();
const header = Buffer.from('CSPLACE1', 'ascii');
let points = 0;
for (const area of allAreas) {
  const rings = simplifiedRings(area.rings, 0.0005);
  points += rings.reduce((n, r) => n + r.length, 0);
  writeRegion(writer, 0, [area.country, area.countryCode, area.province, area.provinceCode,
    area.city, area.cityCode], rings);
}
for (const city of allCities) {
  writeRegion(writer, 1, ['', 'CN', '', city.provinceCode, city.city, city.cityCode],
    simplifiedRings(city.rings, 0.0005));
}
const { names: countryByCode } = countryNames(modules);
const allDistricts = districts(modules, countryByCode.get('CN'));
let districtPoints = 0;
for (const d of allDistricts) {
  // Already generalised (about 1.8 km between points): kept as they are.
  const rings = d.rings.filter((ring) => ring.length >= 4);
  districtPoints += rings.reduce((n, r) => n + r.length, 0);
  writeRegion(writer, 2, [d.country, d.countryCode, d.province, d.provinceCode, d.city,
    d.cityCode, d.district, d.districtCode], rings, () => {
    writer.u16(kDistrictYear);
    writer.u8(d.former ? 1 : 0);
  });
}
fs.mkdirSync(path.join(output, 'basemap'), { recursive: true });
fs.writeFileSync(path.join(output, 'places.bin'), Buffer.concat([header, writer.buffer()]));

// The basemap: simplified for drawing from the whole country down to one city.
const { world } = countryNames(modules);
const countries = world.features.map((f) => polygonFeature(f.properties.name, ringsOf(f.geometry), 0, 4));
const provinces = allAreas.filter((a) => a.countryCode === 'CN' && a.province && !a.countryCode.includes('TW'))
  .map((a) => polygonFeature(a.province, a.rings, 0.002, 4));
// Prefectures go in one file per province, fetched by the page only for what it shows.
const prefecturesByProvince = new Map();
for (const c of allCities) {
  const feature = polygonFeature(c.city, c.rings, 0.01, 3);
  if (!feature) continue;
  if (!prefecturesByProvince.has(c.provinceCode)) prefecturesByProvince.set(c.provinceCode, []);
  prefecturesByProvince.get(c.provinceCode).push(feature);
}
const seen = new Set();
const labels = [];
for (const f of world.features) {
  const at = labelPoint(ringsOf(f.geometry));
  if (at && f.properties.iso_a2 !== 'CN') labels.push({ name: f.properties.name, kind: 'country', lon: at[0], lat: at[1] });
}
for (const a of allAreas) {
  if (a.countryCode === 'CN' && a.province && !seen.has(a.province) && !a.cityCode.startsWith('4603')) {
    seen.add(a.province);
    labels.push({ name: a.province, kind: 'province', lon: a.label[0], lat: a.label[1] });
  }
}
for (const c of allCities) {
  if (c.label) labels.push({ name: c.city, kind: 'city', lon: c.label[0], lat: c.label[1] });
}
const write = (name, data) => fs.writeFileSync(path.join(output, 'basemap', name), JSON.stringify(data));
write('countries.json', featureCollection(countries.filter((f) => f)));
write('provinces.json', featureCollection(provinces.filter((f) => f)));
fs.mkdirSync(path.join(output, 'basemap', 'prefectures'), { recursive: true });
const prefectureIndex = [];
for (const [code, features] of prefecturesByProvince) {
  const xs = [];
  const ys = [];
  for (const f of features) {
    for (const [ring] of f.geometry.coordinates) {
      for (const [x, y] of ring) { xs.push(x); ys.push(y); }
    }
  }
  prefectureIndex.push({ code, box: [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)] });
  write(`prefectures/${code}.json`, featureCollection(features));
}
write('prefectures.json', prefectureIndex);
// Districts likewise, one file per province; each carries where its name goes.
fs.mkdirSync(path.join(output, 'basemap', 'districts'), { recursive: true });
const districtsByProvince = new Map();
for (const d of allDistricts) {
  const feature = polygonFeature(d.district, d.rings, 0.003, 3);
  if (!feature) continue;
  const at = innerPoint(d.rings);
  Object.assign(feature.properties, { code: d.districtCode, lon: at[0], lat: at[1] });
  if (!districtsByProvince.has(d.provinceCode)) districtsByProvince.set(d.provinceCode, []);
  districtsByProvince.get(d.provinceCode).push(feature);
}
for (const [code, features] of districtsByProvince) {
  write(`districts/${code}.json`, featureCollection(features));
}
write('labels.json', labels);
console.log(`places: ${allAreas.length} areas, ${allCities.length} prefectures, ` +
  `${allDistricts.length} districts (${allDistricts.filter((d) => d.former).length} former), ` +
  `${points} area points, ${districtPoints} district points`);
