// What the STATS tab shows, worked out from the "counters" and "df" replies: the counters with
// their descriptions, the start time and uptime, and the rows of the downlink-format and ADS-B
// type-code tables. Plain module without the DOM.

// The server writes an empty object as the empty text.
export function asObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

// Downlink formats by number; those not listed are shown as unknown.
export const DF_NAMES = {
  0: 'SHORT AIR-AIR SURVEILLANCE (ACAS)',
  4: 'SURVEILLANCE ALTITUDE REPLY',
  5: 'SURVEILLANCE IDENTITY REPLY',
  11: 'ALL-CALL REPLY',
  16: 'LONG AIR-AIR SURVEILLANCE (ACAS)',
  17: 'EXTENDED SQUITTER (ADS-B)',
  18: 'EXTENDED SQUITTER/SUPPLEMENTARY',
  19: 'EXTENDED SQUITTER MILITARY APPLICATION',
  20: 'COMM-B ALTITUDE REPLY',
  21: 'COMM-B IDENTITY REPLY',
  22: 'EXTENDED SQUITTER MILITARY APPLICATION',
  24: 'COMM-D ELM',
};

// ADS-B type codes 0 to 31 as the extended squitter standard names their messages.
export const TYPE_CODE_NAMES = [
  'No Position Information',
  'Aircraft Identification (Category Set D)',
  'Aircraft Identification (Category Set C)',
  'Aircraft Identification (Category Set B)',
  'Aircraft Identification (Category Set A)',
  ...Array(4).fill('Surface Position Message'),
  ...Array(10).fill('Airborne Position Message (Barometric Altitude)'),
  'Airborne Velocity Message',
  ...Array(3).fill('Airborne Position Message (GNSS Height)'),
  'Test Message',
  'Surface System Status',
  ...Array(3).fill('Reserved'),
  'Extended Squitter Aircraft Status',
  'Target State and Status',
  'Aircraft Operational Coordination (Reserved)',
  'Aircraft Operational Status',
];

export const UNKNOWN_NAME = 'UNKNOWN';

// The counters of the server by name, with what they count, in the order the table shows them.
export const COUNTER_NAMES = [
  ['TOTAL_MSG', 'Messages decoded'],
  ['MODES_MSG', 'Mode S messages'],
  ['MODES_SHORT', 'Mode S short replies'],
  ['MODES_LONG', 'Mode S long replies'],
  ['MODEAC_MSG', 'Mode A/C replies'],
  ['ADSB_MSG', 'ADS-B messages'],
  ['ADSB_IDENT', 'ADS-B identification'],
  ['ADSB_SPOS', 'ADS-B surface position'],
  ['ADSB_APOS', 'ADS-B airborne position'],
  ['ADSB_SPEED', 'ADS-B velocity'],
  ['ADSB_STATUS', 'ADS-B aircraft status'],
  ['ADSB_TSTATE', 'ADS-B target state and status'],
  ['ADSB_ASTATUS', 'ADS-B operational status'],
  ['ADSB_NOPOSITION', 'ADS-B without position'],
  ['ADSB_NONE', 'ADS-B of other kinds'],
  ['MLAT_MSG', 'Multilateration results'],
  ['OUTPUT_POSITIONS', 'Messages with a position'],
  ['OUTPUT_BYTES', 'Bytes sent to the outputs'],
  ['FLIGHTS_ADSB', 'Aircraft heard now: ADS-B'],
  ['FLIGHTS_MODES', 'Aircraft heard now: Mode S'],
  ['FLIGHTS_MLAT', 'Aircraft heard now: multilateration'],
];

// The counters shown as large numbers above the table.
export const HEADLINE_COUNTERS = ['TOTAL_MSG', 'ADSB_MSG', 'MODES_MSG', 'MLAT_MSG', 'OUTPUT_BYTES'];

// The counter table's rows [name, description, count]: the known counters the reply holds, in
// their order, then any other number it holds under its own name.
export function counterRows(counters) {
  const c = asObject(counters);
  const known = new Set(COUNTER_NAMES.map(([name]) => name));
  const rows = [];
  for (const [name, description] of COUNTER_NAMES) {
    if (c[name] !== undefined && !Number.isNaN(Number(c[name]))) rows.push([name, description, Number(c[name])]);
  }
  const placeFields = ['STARTUP_TIME', 'RECEIVER_LAT', 'RECEIVER_LON', 'REFPOINT_LAT', 'REFPOINT_LON', 'REFPOINT_LABEL'];
  for (const [name, value] of Object.entries(c)) {
    if (known.has(name) || placeFields.includes(name) || Number.isNaN(Number(value))) continue;
    rows.push([name, name, Number(value)]);
  }
  return rows;
}

// The rows [number, name, count, share in per cent] of a table of 32 counts (the "df" or "adsb"
// member) whose count is above 0, in order of their number.
function countRows(counts, nameOf) {
  const c = asObject(counts);
  const rows = [];
  for (let i = 0; i < 32; ++i) {
    const count = Number(c[i]);
    if (count > 0) rows.push([i, nameOf(i), count]);
  }
  const total = rows.reduce((sum, row) => sum + row[2], 0);
  return rows.map((row) => [...row, (100 * row[2]) / total]);
}

export function dfRows(df) {
  return countRows(df, (i) => DF_NAMES[i] ?? UNKNOWN_NAME);
}

export function typeCodeRows(adsb) {
  return countRows(adsb, (i) => TYPE_CODE_NAMES[i]);
}

// A count with thousands separated by thin blanks: 1 234 567.
export function countText(n) {
  return Math.round(n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f');
}

// The time since the start as days, hours and minutes.
export function uptimeText(startSeconds, nowMs) {
  const seconds = Math.max(0, Math.floor(nowMs / 1000) - startSeconds);
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor(seconds / 3600) % 24;
  const minutes = Math.floor(seconds / 60) % 60;
  const unit = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  return [unit(days, 'day'), unit(hours, 'hour'), unit(minutes, 'minute')].join(', ');
}

// A time of seconds since 1970 as the browser's local date and time: 2026-12-14 18:30:05.
export function localDateTimeText(seconds) {
  const d = new Date(seconds * 1000);
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}
