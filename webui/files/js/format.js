// What the page computes from the data it receives: texts, colours, units, distances and the
// checks on values that come from outside. Plain module without the DOM.

// The server writes an empty list as the empty text.
export function asArray(value) {
  return Array.isArray(value) ? value : [];
}

function hex2(part) {
  return Math.round(part).toString(16).padStart(2, '0');
}

const RAMP_START = 300;
const RAMP_STEP = 8940;
// The five steps of the altitude ramp: the colour at the step's start and the part that moves.
const RAMP = [
  { from: [255, 255, 0], part: 0, sign: -1 }, // yellow to green: red falls
  { from: [0, 255, 0], part: 2, sign: 1 }, // green to cyan: blue rises
  { from: [0, 255, 255], part: 1, sign: -1 }, // cyan to blue: green falls
  { from: [0, 0, 255], part: 0, sign: 1 }, // blue to magenta: red rises
  { from: [255, 0, 255], part: 2, sign: -1 }, // magenta to red: blue falls
];

// The colour of a track segment at altitude a (feet).
export function altitudeColour(a) {
  if (a <= -10000) return '#000000';
  if (a < RAMP_START) return '#ffff00';
  const step = Math.floor((a - RAMP_START) / RAMP_STEP);
  if (step >= RAMP.length) return '#ff0000';
  const { from, part, sign } = RAMP[step];
  const moved = Math.round((255 * (a - RAMP_START - step * RAMP_STEP)) / RAMP_STEP);
  const colour = from.slice();
  colour[part] = sign > 0 ? moved : 255 - moved;
  return '#' + colour.map(hex2).join('');
}

// The flight-level text of a record: GND, feet below 5000, else FL and hundreds of feet.
export function flightLevelText(record) {
  if (record.onGround) return 'GND';
  const a = record.altitude;
  if (typeof a !== 'number' || Number.isNaN(a)) return '';
  if (a > -1000 && a < 5000) return String(Math.round(a));
  return 'FL' + Math.round(a / 100);
}

// The altitude selected on the autopilot's panel (MCP) or in the flight management system (FMS),
// both kept in hundreds of feet: in feet, and as a flight level from 5000 ft on.
export function selectedAltitudeText(record) {
  const hundreds = record.mcpAltitude ?? record.fmsAltitude;
  if (typeof hundreds !== 'number' || Number.isNaN(hundreds)) return '';
  const feet = Math.round(hundreds * 100);
  return feet >= 5000 ? `FL${Math.round(hundreds)} · ${feet} ft` : `${feet} ft`;
}

// Addresses 140000 to 15FFFF (hexadecimal) carry their registration in the low 17 bits.
export function derivedRegistration(icao) {
  const address = parseInt(icao, 16);
  if (Number.isNaN(address) || (address & 0xfe0000) !== 0x140000) return '';
  return 'RA-' + String(address & 0x1ffff).padStart(5, '0');
}

export function registrationOf(record) {
  return record.registration || derivedRegistration(record.icao);
}

export function squawkText(squawk) {
  return squawk === undefined ? '' : String(squawk).padStart(4, '0');
}

// Seconds as hh:mm:ss (hours may grow past 99).
export function durationText(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const two = (n) => String(n).padStart(2, '0');
  return `${two(Math.floor(s / 3600))}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}

// Climbing, descending or level beyond 128 feet per minute; unknown without a vertical rate.
export function verticalState(vspeed) {
  if (typeof vspeed !== 'number' || Number.isNaN(vspeed)) return 'unknown';
  if (vspeed > 128) return 'up';
  if (vspeed < -128) return 'down';
  return 'level';
}

// The magnetic track: the true track less the declination, in 0 to 360.
export function magneticTrack(track, trackAmendment) {
  const m = (track - (trackAmendment || 0)) % 360;
  return m < 0 ? m + 360 : m;
}

// A DF18 non-transponder (cf 0 or 1) is a ground station.
export function isGroundStation(record) {
  return record.cf === 0 || record.cf === 1;
}

// Whether the map draws the record.
export function isDrawn(record) {
  if (record.isHide) return false;
  if (typeof record.lat !== 'number' || typeof record.lon !== 'number') return false;
  return typeof record.altitude === 'number' || record.onGround === true || isGroundStation(record);
}

const EARTH_DIAMETER_M = 12745590;
const METRES_PER_NMI = 1852;
// Along a meridian: the Earth's circumference through the poles over 360.
const METRES_PER_DEGREE = (Math.PI * EARTH_DIAMETER_M) / 360;

// Great-circle distance in metres (haversine).
export function greatCircleMetres(lat1, lon1, lat2, lon2) {
  const rad = Math.PI / 180;
  const dLat = (lat2 - lat1) * rad;
  const dLon = (lon2 - lon1) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(lat1 * rad) * Math.cos(lat2 * rad) * Math.sin(dLon / 2) ** 2;
  return EARTH_DIAMETER_M * Math.asin(Math.min(1, Math.sqrt(h)));
}

// A distance in the unit of the mode, one decimal: "12.3 km" or "6.6 nmi".
export function distanceText(metres, metric) {
  return metric ? `${(metres / 1000).toFixed(1)} km` : `${(metres / METRES_PER_NMI).toFixed(1)} nmi`;
}

// An additional point's distance to the selected aircraft (only one tracked by ADS-B).
export function pointDistanceText(point, record, metric) {
  if (record === null || record === undefined || record.isHide || !record.adsb || typeof record.lat !== 'number') return '';
  return distanceText(greatCircleMetres(point.lat, point.lon, record.lat, record.lon), metric);
}

// Where the map opens when it has no view of its own yet: around the receiver, showing its
// first two range rings (100 nautical miles or 200 km), as [[south, west], [north, east]].
export function receiverView(receiver, metric) {
  const metres = rangeRings(metric)[1].metres;
  const lat = metres / METRES_PER_DEGREE;
  const lon = metres / (METRES_PER_DEGREE * Math.cos((receiver.lat * Math.PI) / 180));
  return [
    [receiver.lat - lat, receiver.lon - lon],
    [receiver.lat + lat, receiver.lon + lon],
  ];
}

// Else over the first aircraft with a position that is not hidden, or null.
export function firstPositioned(flights) {
  for (const record of flights.values()) {
    if (!record.isHide && typeof record.lat === 'number' && typeof record.lon === 'number') return record;
  }
  return null;
}

// The polar range's polygon from the "polarDistances" entries (one a degree, from north
// clockwise) around the receiver {lat, lon}: a [latitude, longitude] pair is the farthest
// position heard at that degree; any other entry, a degree not heard yet, stands for the
// receiver's position, so the polygon narrows to the receiver there. No polygon (empty) while
// nothing has been heard.
export function polarPolygon(entries, receiver) {
  const heard = (entry) => Array.isArray(entry) && entry.length === 2 && entry.every((v) => v !== '' && Number.isFinite(Number(v)));
  const list = asArray(entries);
  if (!list.some(heard)) return [];
  return list.map((entry) => (heard(entry) ? [Number(entry[0]), Number(entry[1])] : [receiver.lat, receiver.lon]));
}

// The range rings: 50 to 250 nautical miles, or 100 to 500 km; every second ring darker.
export function rangeRings(metric) {
  const rings = [];
  for (let i = 1; i <= 5; ++i) {
    rings.push({
      label: metric ? `${i * 100} km` : `${i * 50} nmi`,
      metres: metric ? i * 100000 : i * 50 * METRES_PER_NMI,
      colour: i % 2 === 0 ? '#FF4F00' : '#FFA500',
    });
  }
  return rings;
}

// A link or image address from outside is used only over https.
export function httpsUrl(value) {
  if (typeof value !== 'string') return null;
  try {
    const url = new URL(value);
    return url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

// A path on this server (the records' picture, silhouette and flag addresses are such paths);
// anything else, another host included, gives null.
export function localPath(value) {
  return typeof value === 'string' && value.startsWith('/') && !value.startsWith('//') && !value.includes('\\')
    ? value
    : null;
}

// A line break of an outside text: it arrives as a backslash and "n" (after a backslash and "r"
// when the service ended its lines so), or as it came.
const LINE_BREAKS = /(?:\\r)?\\n|\r?\n/g;

// The lines of a METAR or TAF text.
export function textLines(text) {
  return String(text)
    .split(LINE_BREAKS)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

// The METAR as shown in the map's corner: its lines joined by blanks.
export function metarDisplay(text) {
  return textLines(text).join(' ');
}

// The METAR's report line (the second; the first is the issue time), or the only one.
export function metarReport(text) {
  const lines = textLines(text);
  return lines.length > 1 ? lines.slice(1).join(' ') : lines[0] || '';
}

// The TAF page's HTML made ready to read: its line breaks and its <br> tags become line feeds,
// so that the groups of a report written over several lines keep a blank between them.
export function tafPageSource(html) {
  return String(html).replace(LINE_BREAKS, '\n').replace(/<br\s*\/?>/gi, '\n');
}

// The reports of the TAF page from its table rows (each row the texts of its cells): the second
// cell of each row whose first cell holds "Text:", its lines and blanks joined by one blank; the
// TAF reports among them when there are any, else all of them.
export function tafReports(rows) {
  const texts = [];
  for (const cells of rows) {
    if (cells.length < 2 || !String(cells[0]).includes('Text:')) continue;
    const text = textLines(cells[1]).join(' ').replace(/\s+/g, ' ');
    if (text !== '') texts.push(text);
  }
  const tafs = texts.filter((text) => /^TAF\b/.test(text));
  return tafs.length > 0 ? tafs : texts;
}

// The label rows the map can show under an aircraft, by their setting's name.
export const LABEL_CHOICES = ['ICAO', 'CS', 'REG', 'FL', 'SQUAWK', 'TYPE', 'SPEED', 'SL', 'SOL', 'NONE'];
// What the map settings call each label row.
export const LABEL_NAMES = {
  ICAO: 'ICAO address',
  CS: 'Callsign',
  REG: 'Registration',
  FL: 'Altitude / flight level',
  SQUAWK: 'Squawk',
  TYPE: 'Aircraft type',
  SPEED: 'Ground speed',
  SL: 'Signal level',
  SOL: 'Source',
  NONE: '(none)',
};
export const DEFAULT_LABELS = 'CS,REG,FL';

// The text of one label row.
export function labelText(record, choice) {
  switch (choice) {
    case 'ICAO':
      return record.icao;
    case 'CS':
      return record.callsign === undefined ? '' : String(record.callsign);
    case 'REG':
      return registrationOf(record);
    case 'FL':
      return flightLevelText(record);
    case 'SQUAWK':
      return squawkText(record.squawk);
    case 'TYPE':
      return record.icaoTypeCode === undefined ? '' : String(record.icaoTypeCode);
    case 'SPEED':
      return typeof record.speed === 'number' ? `${Math.round(record.speed)} kt` : '';
    case 'SL':
      return record.signalLevel === undefined ? '' : String(record.signalLevel);
    case 'SOL':
      return record.sourceLabel === undefined ? '' : String(record.sourceLabel);
    default:
      return '';
  }
}

// The label rows of the setting's text: up to five known choices, NONE left out.
export function labelRows(setting) {
  return String(setting || '')
    .split(',')
    .filter((choice) => LABEL_CHOICES.includes(choice) && choice !== 'NONE')
    .slice(0, 5);
}
