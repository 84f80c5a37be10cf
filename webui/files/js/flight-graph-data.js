// The flight graph's data: the altitude and ground-speed points of one aircraft gathered from the
// "track" replies (the first asks for the whole track, each later one for what came after the
// last "epoch"), their thinning for the chart, and the altitude's text. Plain module without the
// DOM.

import { asArray } from './format.js';

// Altitudes below this are shown in feet, from it on as flight levels.
export const FLIGHT_LEVEL_FROM = 5000;

export function altitudeText(feet) {
  if (typeof feet !== 'number' || Number.isNaN(feet)) return '';
  return feet < FLIGHT_LEVEL_FROM ? `${Math.round(feet)} ft` : `FL${String(Math.round(feet / 100)).padStart(3, '0')}`;
}

// The shares of their points that the chart draws of the altitude and the ground speed.
export const ALTITUDE_SHARE = 0.6;
export const SPEED_SHARE = 0.8;

// Twice the area of the triangle of three [x, y] points.
function doubleArea(a, b, c) {
  return Math.abs((a[0] - c[0]) * (b[1] - a[1]) - (a[0] - b[0]) * (c[1] - a[1]));
}

// The points thinned to round(share x their count) by largest-triangle-three-buckets: the first
// and the last point stay, and each bucket between keeps the point that spans the largest
// triangle with the point kept before it and the average of the next bucket. Fewer than three
// points to keep leaves the series as it is.
export function downSample(points, share) {
  const count = points.length;
  const keep = Math.round(count * share);
  if (keep >= count || keep < 3) return points.slice();
  const kept = [points[0]];
  const bucket = (count - 2) / (keep - 2);
  let previous = points[0];
  for (let i = 0; i < keep - 2; ++i) {
    const nextStart = Math.floor((i + 1) * bucket) + 1;
    const nextEnd = Math.min(Math.floor((i + 2) * bucket) + 1, count);
    const average = [0, 0];
    for (let j = nextStart; j < nextEnd; ++j) {
      average[0] += points[j][0];
      average[1] += points[j][1];
    }
    average[0] /= nextEnd - nextStart;
    average[1] /= nextEnd - nextStart;
    let best = null;
    let bestArea = -1;
    for (let j = Math.floor(i * bucket) + 1; j < nextStart; ++j) {
      const area = doubleArea(previous, points[j], average);
      if (area > bestArea) {
        bestArea = area;
        best = points[j];
      }
    }
    kept.push(best);
    previous = best;
  }
  kept.push(points[count - 1]);
  return kept;
}

// Valid [milliseconds, value] pairs of a reply's list.
function points(list) {
  return asArray(list)
    .filter((p) => Array.isArray(p) && p.length >= 2)
    .map((p) => [Number(p[0]), Number(p[1])])
    .filter(([t, v]) => !Number.isNaN(t) && !Number.isNaN(v));
}

// Appends the points that lie after the last one held (a reply may repeat the boundary point).
function append(held, list) {
  for (const point of points(list)) {
    const last = held[held.length - 1];
    if (last !== undefined && point[0] < last[0]) continue;
    if (last !== undefined && point[0] === last[0]) held[held.length - 1] = point;
    else held.push(point);
  }
}

export class FlightGraphData {
  constructor(icao) {
    this.icao = icao;
    this.epoch = 0;
    this.altitude = [];
    this.speed = [];
    this.takeOff = null; // {ms, speed}
  }

  // Merges a "track" reply's stats; false when the aircraft is no longer in the table.
  merge(stats) {
    if (stats === null || typeof stats !== 'object') return false;
    if (stats.epoch === undefined) return false;
    append(this.altitude, stats.altPoints);
    append(this.speed, stats.speedPoints);
    const epoch = Number(stats.epoch);
    if (!Number.isNaN(epoch)) this.epoch = epoch;
    const t = stats.takeOff;
    if (t && typeof t === 'object' && !Number.isNaN(Number(t.timestamp))) this.takeOff = { ms: Number(t.timestamp), speed: Number(t.speed) };
    return true;
  }
}
