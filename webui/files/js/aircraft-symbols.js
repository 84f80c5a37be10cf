// What the map draws for each aircraft and where: its icon turned to the track, the stalk that
// lifts the icon above the position from zoom 12 on, its label rows, the order in which the
// aircraft are drawn and which one lies under a pixel. Positions are the map's pixels; the
// canvas layer (aircraft-layer.js) draws what this module places. Plain module without the DOM.

import { isGroundStation, labelText } from './format.js';

export const ICON_SIZE = 35;
export const STALK_ZOOM = 12;
// The label rows' first line starts this far right of and above the icon's centre.
export const LABEL_OFFSET = { x: 16, y: -6 };
export const LABEL_LINE_HEIGHT = 12;
export const LABEL_FONT = 'bold 11px sans-serif';
// A click this close to an icon's centre picks its aircraft.
const HIT_RADIUS = ICON_SIZE / 2;

export function iconOf(record, selected) {
  if (isGroundStation(record)) return selected ? '/img/tower-selected.png' : '/img/tower.png';
  if (selected) return '/img/airplane-selected.png';
  return record.isMlat ? '/img/airplane-mlat.png' : '/img/airplane.png';
}

// Degrees the icon is turned by: the track, whole; a ground station's tower stands upright.
export function turnOf(record) {
  return isGroundStation(record) || typeof record.track !== 'number' ? 0 : Math.round(record.track);
}

// The stalk's height in pixels at the zoom: 10 + altitude / 450 from zoom 12 on, none on the
// ground or without an altitude.
export function stalkHeight(record, zoom) {
  if (zoom < STALK_ZOOM || record.onGround || typeof record.altitude !== 'number') return 0;
  return Math.round(10 + Math.max(0, record.altitude) / 450);
}

// One aircraft as drawn: {icao, x, y (its position's pixel), icon, turn, lift (the stalk's
// height; the icon's centre is lift pixels above the position), labels (the texts of the rows,
// one under the other; a row without a text takes no line), selected}.
export function symbolOf(record, pixel, zoom, selected, labelChoices) {
  return {
    icao: record.icao,
    x: Math.round(pixel.x),
    y: Math.round(pixel.y),
    icon: iconOf(record, selected),
    turn: turnOf(record),
    lift: stalkHeight(record, zoom),
    labels: labelChoices.map((choice) => labelText(record, choice)).filter((text) => text !== ''),
    selected,
  };
}

// The order of drawing: from the top of the map down, so that a lower aircraft covers the one
// above it, and the selected aircraft last, above all.
export function drawingOrder(symbols) {
  return symbols.sort((a, b) => a.selected - b.selected || a.y - b.y || (a.icao < b.icao ? -1 : a.icao > b.icao ? 1 : 0));
}

// The aircraft whose icon lies under the pixel (x, y): of several, the one drawn last; null for
// none. symbols: in drawing order.
export function aircraftAt(symbols, x, y) {
  for (let i = symbols.length - 1; i >= 0; --i) {
    const s = symbols[i];
    const dx = x - s.x;
    const dy = y - (s.y - s.lift);
    if (dx * dx + dy * dy <= HIT_RADIUS * HIT_RADIUS) return s.icao;
  }
  return null;
}
