// The flight graph's data: the altitude and ground-speed points of one aircraft gathered from the
// "track" replies (the first asks for the whole track, each later one for what came after the
// last "epoch"), and the altitude's text. Plain module without the DOM.

import { asArray } from './format.js';

// Altitudes below this are shown in feet, from it on as flight levels.
export const FLIGHT_LEVEL_FROM = 5000;

export function altitudeText(feet) {
  if (typeof feet !== 'number' || Number.isNaN(feet)) return '';
  return feet < FLIGHT_LEVEL_FROM ? `${Math.round(feet)} ft` : `FL${String(Math.round(feet / 100)).padStart(3, '0')}`;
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
