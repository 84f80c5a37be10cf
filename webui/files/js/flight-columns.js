// The flight list's columns: their titles, the text of each cell and the value a click on the
// header sorts by. Plain module without the DOM; flight-list.js draws the table.

import { durationText, registrationOf, squawkText, verticalState } from './format.js';

function fixed(value, digits) {
  return typeof value === 'number' && !Number.isNaN(value) ? value.toFixed(digits) : '';
}

function text(value) {
  return value === undefined ? '' : String(value);
}

function duration(record) {
  return typeof record.lastSeen === 'number' && typeof record.firstSeen === 'number'
    ? record.lastSeen - record.firstSeen
    : undefined;
}

export function transponderKind(record) {
  if (record.isMlat) return 'mlat';
  return record.adsb ? 'adsb' : 'modes';
}

// id: the sort cookie's value; title(metric); cell(record): text (image columns leave it to the
// table); sort(record): the value compared (undefined sorts last).
export const columns = [
  { id: 'NUM', title: () => '#', cell: () => '', sort: undefined },
  { id: 'VS_ARROW', title: () => '', cell: () => '', sort: (r) => verticalState(r.vspeed) },
  { id: 'ICAO', title: () => 'ICAO', cell: (r) => r.icao, sort: (r) => r.icao },
  { id: 'CALLSIGN', title: () => 'CALLSIGN', cell: (r) => text(r.callsign), sort: (r) => r.callsign },
  { id: 'SQK', title: () => 'SQK', cell: (r) => squawkText(r.squawk), sort: (r) => r.squawk },
  { id: 'REGISTR', title: () => 'REGISTR', cell: registrationOf, sort: (r) => registrationOf(r) || undefined },
  { id: 'SILHOUETTE', title: () => 'SILHOUETTE', cell: () => '', sort: (r) => r.icaoTypeCode },
  { id: 'TYPE', title: () => 'TYPE', cell: (r) => text(r.icaoTypeCode), sort: (r) => r.icaoTypeCode },
  { id: 'TRK', title: () => 'TRK', cell: (r) => fixed(r.track, 0), sort: (r) => r.track },
  { id: 'ALT', title: () => 'ALT (ft)', cell: (r) => fixed(r.altitude, 0), sort: (r) => r.altitude },
  { id: 'SPD', title: () => 'SPD (kt)', cell: (r) => fixed(r.speed, 0), sort: (r) => r.speed },
  { id: 'VS', title: () => 'V/S (fpm)', cell: (r) => fixed(r.vspeed, 0), sort: (r) => r.vspeed },
  { id: 'LAT', title: () => 'LAT', cell: (r) => fixed(r.lat, 4), sort: (r) => r.lat },
  { id: 'LON', title: () => 'LON', cell: (r) => fixed(r.lon, 4), sort: (r) => r.lon },
  {
    id: 'STATUS',
    title: () => 'STATUS',
    cell: (r) => (r.onGround === undefined ? '' : r.onGround ? 'ground' : 'air'),
    sort: (r) => r.onGround,
  },
  { id: 'AZ', title: () => 'AZ', cell: (r) => fixed(r.azimuth, 0), sort: (r) => r.azimuth },
  {
    id: 'DIST',
    title: (metric) => (metric ? 'DIST, km' : 'DIST, nmi'),
    cell: (r) => fixed(r.distance, 1),
    sort: (r) => r.distance,
  },
  { id: 'MSGS', title: () => 'MSGS', cell: (r) => text(r.count), sort: (r) => r.count },
  {
    id: 'DURATION',
    title: () => 'DURATION',
    cell: (r) => (duration(r) === undefined ? '' : durationText(duration(r))),
    sort: duration,
  },
  { id: 'XPNDR', title: () => 'XPNDR', cell: () => '', sort: transponderKind },
  { id: 'SOURCE_ID', title: () => 'SOURCE ID', cell: (r) => text(r.sourceLabel), sort: (r) => r.sourceLabel },
  { id: 'SGL', title: () => 'SGL', cell: (r) => text(r.signalLevel), sort: (r) => r.signalLevel },
  { id: 'MAP', title: () => '', cell: () => '', sort: undefined },
];

export const DEFAULT_SORT = { field: 'DURATION', order: 'asc' };

function compareValues(a, b) {
  if (a === b) return 0;
  if (a === undefined) return 1;
  if (b === undefined) return -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b));
}

// The visible records in the order of the field ("asc" or "desc"); records without a value for
// the field come last either way, ties keep the address order.
export function sortedFlights(flights, field, order) {
  const column = columns.find((c) => c.id === field && c.sort !== undefined) || columns.find((c) => c.id === DEFAULT_SORT.field);
  const direction = order === 'desc' ? -1 : 1;
  const records = [...flights.values()].filter((r) => !r.isHide);
  const keyed = records.map((r) => ({ r, v: column.sort(r) }));
  keyed.sort((x, y) => {
    if (x.v === undefined || y.v === undefined) return compareValues(x.v, y.v) || compareValues(x.r.icao, y.r.icao);
    return direction * compareValues(x.v, y.v) || compareValues(x.r.icao, y.r.icao);
  });
  return keyed.map((k) => k.r);
}

// Whether the SOURCE ID column is shown: only when some aircraft has one.
export function showsSourceId(records) {
  return records.some((r) => r.sourceLabel !== undefined && r.sourceLabel !== '');
}

// The rows of a list of `total` rows of `rowHeight` pixels that lie in sight of a window
// `height` pixels tall scrolled `scrollTop` pixels down, with `spare` rows more on each side:
// {first, last} (last excluded).
export function rowsInSight(scrollTop, height, rowHeight, total, spare) {
  const first = Math.max(0, Math.min(total, Math.floor(scrollTop / rowHeight) - spare));
  const last = Math.max(first, Math.min(total, Math.ceil((scrollTop + height) / rowHeight) + spare));
  return { first, last };
}
