// What the CHARTS tab draws, worked out from the "counters" and "chart" replies: the rates of the
// gauges and their scales, the range histogram, the messages per hour of day, the coverage
// pattern, the seven-day heat map and the month tables. Plain module without the DOM.

import { asArray } from './format.js';
import { asObject } from './statistics.js';

// Gauge scales grow in these steps.
export const MESSAGE_RATE_STEP = 100;
export const BYTE_RATE_STEP = 50000;

// The top of a gauge's scale: 1.25 times the highest rate seen, rounded up to a whole step, and
// at least one step.
export function gaugeMax(peak, step) {
  return Math.max(1, Math.ceil((1.25 * Math.max(0, peak)) / step)) * step;
}

// Readings closer than this to the last one taken are left out: a feed arrives in bursts, and a
// rate over a fraction of a second (two polls close together after the page was busy) would show
// a burst as a rate many times the real one.
export const RATE_MIN_SPAN_MS = 500;

// The rate of a growing counter between two readings at least RATE_MIN_SPAN_MS apart, with the
// highest rate seen.
export class RateMeter {
  constructor() {
    this.last = null; // {value, ms}
    this.rate = 0;
    this.peak = 0;
  }

  // Takes a reading; a counter that went back (the server restarted) starts over.
  add(value, ms) {
    const v = Number(value);
    if (Number.isNaN(v)) return;
    const last = this.last;
    if (last !== null && ms > last.ms && v >= last.value && ms - last.ms < RATE_MIN_SPAN_MS) return;
    this.last = { value: v, ms };
    if (last === null || ms <= last.ms) return;
    if (v < last.value) {
      this.rate = 0;
      return;
    }
    this.rate = ((v - last.value) * 1000) / (ms - last.ms);
    this.peak = Math.max(this.peak, this.rate);
  }
}

// The receiver's position from the counters, or null while it is not known.
export function receiverPosition(counters) {
  const c = asObject(counters);
  if (c.RECEIVER_LAT === undefined || c.RECEIVER_LON === undefined) return null;
  const lat = Number(c.RECEIVER_LAT);
  const lon = Number(c.RECEIVER_LON);
  return Number.isNaN(lat) || Number.isNaN(lon) ? null : { lat, lon };
}

// The range histogram as [range, count] pairs in increasing range (the reply holds only bins
// that counted).
export function distancePoints(distances) {
  return Object.entries(asObject(distances))
    .map(([bin, count]) => [Number(bin), Number(count)])
    .filter(([bin, count]) => !Number.isNaN(bin) && !Number.isNaN(count))
    .sort((a, b) => a[0] - b[0]);
}

// Messages and positions per local hour of day: {msgs: [24 counts], positions: [24 counts]}.
export function hourSeries(hours) {
  const h = asObject(hours);
  const counts = (name) => Array.from({ length: 24 }, (_, i) => Number(asObject(h[name])[i]) || 0);
  return { msgs: counts('msgs'), positions: counts('positions') };
}

export const POLAR_SECTORS = 36;
export const POLAR_RINGS = 6;
// The rings' width: 50 nautical miles, or 100 km in metric mode.
export function ringWidth(metric) {
  return metric ? 100 : 50;
}

// Where the rings end: at every ring's width, but for the outermost of nautical miles, which takes
// everything from 250 up to 350.
const RING_ENDS = { metric: [100, 200, 300, 400, 500, 600], nautical: [50, 100, 150, 200, 250, 350] };

// The ranges each ring covers: [from, to) in kilometres in metric mode, else in nautical miles.
export function ringBounds(metric) {
  const ends = metric ? RING_ENDS.metric : RING_ENDS.nautical;
  return ends.map((to, ring) => [ring === 0 ? 0 : ends[ring - 1], to]);
}

// The bearings a sector covers, as "355°–5°" for sector 0: the sectors are 10° wide and centred
// on the multiples of 10°.
export function sectorText(sector) {
  return `${(sector * 10 + 355) % 360}°–${sector * 10 + 5}°`;
}

// The coverage pattern: counts[ring][sector] (6 x 36) and the farthest range of each sector.
export function polarPattern(polar) {
  const p = asObject(polar);
  const msgs = asObject(p.msgs);
  const distance = asObject(p.distance);
  const counts = Array.from({ length: POLAR_RINGS }, (_, ring) =>
    Array.from({ length: POLAR_SECTORS }, (_, sector) => Number(asObject(msgs[ring])[sector]) || 0),
  );
  const ranges = Array.from({ length: POLAR_SECTORS }, (_, sector) => Number(distance[sector]) || 0);
  return { counts, ranges };
}

const DAY_NAMES = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

// A day's local midnight in local seconds (the local date counted as if it were UTC): "Mon 14.12.".
export function dayLabel(localSeconds) {
  const d = new Date(localSeconds * 1000);
  return `${DAY_NAMES[d.getUTCDay()]} ${d.getUTCDate()}.${d.getUTCMonth() + 1}.`;
}

// The seven-day heat map from the "hourly" reply: the day labels (oldest first) and, for each
// of the 168 hours, the cells [hour, day, positions] and [hour, day, aircraft].
export function heatmapCells(hourly) {
  const h = asObject(hourly);
  const timestamps = asArray(h.timestamps).map(Number);
  const days = Array.from({ length: 7 }, (_, y) => (Number.isNaN(timestamps[y]) || timestamps[y] === undefined ? '' : dayLabel(timestamps[y])));
  const positions = [];
  const aircraft = [];
  const slots = new Map();
  for (const cell of asArray(h.stats)) {
    const x = Number(cell?.x);
    const y = Number(cell?.y);
    if (!(x >= 0 && x < 24 && y >= 0 && y < 7)) continue;
    slots.set(y * 24 + x, cell);
  }
  for (let y = 0; y < 7; ++y) {
    for (let x = 0; x < 24; ++x) {
      const cell = slots.get(y * 24 + x);
      positions.push([x, y, Number(cell?.value) || 0]);
      aircraft.push([x, y, Number(cell?.aircrafts) || 0]);
    }
  }
  return { days, positions, aircraft };
}

// A month table from the "month" reply's "msgs" or "aircrafts" list: one row per day up to the
// day of nowLocalSeconds (local seconds), each {date, adsb, mlat, modes, total}, and the
// month's sums.
export function monthRows(days, nowLocalSeconds = Infinity) {
  const rows = [];
  const sums = { adsb: 0, mlat: 0, modes: 0, total: 0 };
  for (const day of asArray(days)) {
    const ts = Number(day?.ts);
    if (Number.isNaN(ts) || ts > nowLocalSeconds) continue;
    const d = new Date(ts * 1000);
    const row = {
      date: `${String(d.getUTCDate()).padStart(2, '0')}.${String(d.getUTCMonth() + 1).padStart(2, '0')}.${d.getUTCFullYear()}`,
      adsb: Number(day.adsb) || 0,
      mlat: Number(day.mlat) || 0,
      modes: Number(day.modes) || 0,
    };
    row.total = row.adsb + row.mlat + row.modes;
    for (const key of Object.keys(sums)) sums[key] += row[key];
    rows.push(row);
  }
  return { rows, sums };
}

// The browser's time now in local seconds.
export function localSecondsNow(nowMs = Date.now()) {
  return Math.floor(nowMs / 1000) - new Date(nowMs).getTimezoneOffset() * 60;
}
