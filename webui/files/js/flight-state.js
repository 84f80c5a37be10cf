// The browser's aircraft table: the records of the "flights" replies merged into one map from
// ICAO address to record, with the change serial to ask from, the server's start time and the
// selected aircraft's track serial. FState decides which replies to accept; the tabs that show
// the table (flight list, map) listen to its updates. Plain module without the DOM.

import { asArray } from './format.js';

const TEXT = 0;
const NUMBER = 1;
const BOOL = 2;

// Short key of the reply -> [field name of the record, kind of value].
export const fieldNames = {
  R: ['isRemove', BOOL],
  A: ['altitude', NUMBER],
  SQ: ['squawk', TEXT],
  S: ['speed', NUMBER],
  V: ['vspeed', NUMBER],
  T: ['track', NUMBER],
  AZ: ['azimuth', NUMBER],
  D: ['distance', NUMBER],
  G: ['onGround', BOOL],
  LA: ['lat', NUMBER],
  LO: ['lon', NUMBER],
  CS: ['callsign', TEXT],
  C: ['count', NUMBER],
  L: ['signalLevel', NUMBER],
  AB: ['adsb', BOOL],
  F: ['firstSeen', NUMBER],
  Z: ['lastSeen', NUMBER],
  Y: ['isHide', BOOL],
  MC: ['country', TEXT],
  CY: ['registrationCountry', TEXT],
  RG: ['registration', TEXT],
  MF: ['manufacturer', TEXT],
  ITC: ['icaoTypeCode', TEXT],
  TY: ['type', TEXT],
  SN: ['serialNo', TEXT],
  PN: ['popularName', TEXT],
  GN: ['genericName', TEXT],
  AC: ['aircraftClass', TEXT],
  E: ['engines', TEXT],
  OS: ['ownershipStatus', TEXT],
  RO: ['registeredOwners', TEXT],
  MW: ['mtow', TEXT],
  YB: ['yearBuilt', TEXT],
  UN: ['userNotes', TEXT],
  UT: ['userTag', TEXT],
  IU: ['infoUrl', TEXT],
  OF: ['operatorFlagCode', TEXT],
  FR: ['route', TEXT],
  CAT: ['cat', NUMBER],
  CAT2: ['cat2', NUMBER],
  FS: ['flightStatus', NUMBER],
  CA: ['ca', NUMBER],
  CF: ['cf', NUMBER],
  DR: ['dr', NUMBER],
  UM: ['um', NUMBER],
  NIC: ['nic', NUMBER],
  NUCR: ['nucr', NUMBER],
  MBIT: ['mbit', NUMBER],
  QBIT: ['qbit', NUMBER],
  GNSS: ['gnss', NUMBER],
  VSRC: ['vsrc', NUMBER],
  AST: ['ast', NUMBER],
  IAS: ['ias', NUMBER],
  TAS: ['tas', NUMBER],
  PA: ['pa', BOOL],
  ACAS: ['acas', BOOL],
  SPI: ['spi', BOOL],
  IC: ['ic', NUMBER],
  IIS: ['iis', NUMBER],
  SSC: ['ssc', BOOL],
  IFR: ['ifr', NUMBER],
  TS: ['ts', BOOL],
  RI: ['ri', NUMBER],
  CC: ['cc', BOOL],
  PS: ['ps', NUMBER],
  SL: ['sl', NUMBER],
  WD: ['windDirection', NUMBER],
  WS: ['windSpeed', NUMBER],
  TEMP: ['temperature', NUMBER],
  PRS: ['pressure', NUMBER],
  MCP: ['mcpAltitude', NUMBER],
  MCPS: ['mcpSource', NUMBER],
  FMS: ['fmsAltitude', NUMBER],
  QNH: ['qnh', NUMBER],
  FCU: ['fcuAltitude', NUMBER],
  RA: ['rollAngle', NUMBER],
  TR: ['trackRate', NUMBER],
  HAE: ['heightAboveEllipsoid', NUMBER],
  HAB: ['hab', BOOL],
  MACH: ['mach', NUMBER],
  HDG: ['heading', NUMBER],
  SEE: ['seen', NUMBER],
  HRD: ['hrd', BOOL],
  THDG: ['targetHeading', NUMBER],
  TTRK: ['targetTrack', NUMBER],
  AP: ['autopilot', BOOL],
  AHOLD: ['altitudeHold', BOOL],
  APPR: ['approach', BOOL],
  TCAS: ['tcas', NUMBER],
  TCASR: ['tcasRunning', BOOL],
  TAT: ['tat', NUMBER],
  VMI: ['vmi', NUMBER],
  HDA: ['hda', NUMBER],
  HMI: ['hmi', NUMBER],
  FSYNC: ['fsync', BOOL],
  AURL: ['aurl', TEXT],
  SURL: ['surl', TEXT],
  SID: ['sourceLabel', TEXT],
  TAM: ['trackAmendment', NUMBER],
  CFL: ['countryFlag', TEXT],
  MLAT: ['isMlat', BOOL],
};

// The server writes all-digit texts as JSON numbers and true/false bare; values come back to
// the kind of their field here.
function valueOf(kind, value) {
  if (kind === TEXT) return String(value);
  if (kind === BOOL) return value === true || value === 'true';
  return typeof value === 'number' ? value : Number(value);
}

// The track points of a reply: [lat, lon, altitude] with "U" as a fourth element after a gap;
// shorter entries are skipped.
export function trackPoints(track) {
  const points = [];
  for (const entry of asArray(track)) {
    if (!Array.isArray(entry) || entry.length < 3) continue;
    points.push({ lat: Number(entry[0]), lon: Number(entry[1]), alt: Number(entry[2]), gap: entry[3] === 'U' });
  }
  return points;
}

// Merges one reply object into the table; wholeTrack tells whether a TRACK in it is the whole
// track (asked with track serial 0). A key with the empty text removes its field.
export function parseFlightRecord(table, incoming, wholeTrack) {
  if (incoming === null || typeof incoming !== 'object' || incoming.I === undefined || incoming.I === '') return null;
  const icao = String(incoming.I);
  let record = table.get(icao);
  if (record === undefined) {
    record = { icao, adsb: false };
    table.set(icao, record);
  }
  for (const key of Object.keys(incoming)) {
    const field = fieldNames[key];
    if (field === undefined) continue;
    const value = incoming[key];
    if (value === '') delete record[field[0]];
    else record[field[0]] = valueOf(field[1], value);
  }
  if (incoming.FSYNC === undefined) record.fsync = false;
  if (incoming.TRACK !== undefined) {
    record.TRACK = trackPoints(incoming.TRACK);
    record.wholeTrack = wholeTrack;
  } else {
    delete record.TRACK;
    delete record.wholeTrack;
  }
  return record;
}

// A reply older than this (milliseconds) makes the next request ask for everything again.
export const STALE_AFTER_MS = 2000;

export class FState {
  // rpc: RpcCall(name, data, onSuccess, onError) returning a promise; now: milliseconds.
  constructor(rpc, now = () => Date.now()) {
    this.rpc = rpc;
    this.now = now;
    this.flights = new Map();
    this.epoch = 0;
    this.startTime = null;
    this.lastReply = 0;
    this.selected = null;
    this.trackEpoch = 0;
    this.trackRecord = null; // the record that holds the last reply's TRACK
    this.open = 0; // requests sent and not answered
    this.sent = 0; // number of the last request sent
    this.listeners = [];
  }

  // listener(flights, metric) runs after every accepted reply.
  onUpdate(listener) {
    this.listeners.push(listener);
  }

  clear() {
    this.flights.clear();
    this.epoch = 0;
    this.trackEpoch = 0;
    this.trackRecord = null;
  }

  // Selects an aircraft (or none with null); its whole track is asked for next.
  select(icao) {
    this.selected = icao;
    this.trackEpoch = 0;
  }

  // One poll: skipped while the previous request is still open.
  poll() {
    if (this.open > 0) return Promise.resolve();
    if (this.now() - this.lastReply > STALE_AFTER_MS) this.clear();
    const data = { statsType: 'flights', id: this.epoch };
    const selected = this.selected;
    if (selected !== null) {
      data.icao = selected;
      data.tid = this.trackEpoch;
    }
    const request = { number: ++this.sent, epoch: this.epoch, selected, tid: this.trackEpoch };
    ++this.open;
    return this.rpc(
      'getStats',
      data,
      (reply) => {
        --this.open;
        this.accept(reply.stats, request);
      },
      () => {
        --this.open;
      },
    );
  }

  accept(stats, request) {
    if (stats === null || typeof stats !== 'object') return;
    if (stats.flights === undefined || stats.epoch === undefined || stats.s === undefined) return;
    if (this.epoch !== request.epoch || this.sent !== request.number || this.open > 0) return;
    const epoch = Number(stats.epoch);
    if (stats.s !== this.startTime || epoch < this.epoch) {
      this.startTime = stats.s;
      this.clear();
      if (request.epoch !== 0) return;
    }
    this.lastReply = this.now();
    this.epoch = epoch;
    // A TRACK belongs to the reply that brought it: a reply without the aircraft has none.
    if (this.trackRecord !== null) {
      delete this.trackRecord.TRACK;
      delete this.trackRecord.wholeTrack;
      this.trackRecord = null;
    }
    const following = request.selected !== null && request.selected === this.selected;
    // The track serial moves on only when no whole track was asked for while the request was out.
    if (following && this.trackEpoch === request.tid) this.trackEpoch = epoch;
    for (const incoming of asArray(stats.flights)) {
      const record = parseFlightRecord(this.flights, incoming, request.tid === 0);
      if (record === null) continue;
      if (record.TRACK !== undefined) this.trackRecord = record;
      if (record.isRemove) this.flights.delete(record.icao);
      else if (following && record.icao === this.selected && record.fsync) this.trackEpoch = 0;
    }
    const metric = stats.M === true || stats.M === 'true';
    for (const listener of this.listeners) listener(this.flights, metric);
  }
}
