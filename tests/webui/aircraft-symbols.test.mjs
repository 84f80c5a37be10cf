// What the map draws for an aircraft, in which order, and which aircraft a click finds.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { aircraftAt, drawingOrder, symbolOf } from '../../webui/files/js/aircraft-symbols.js';

const plane = { icao: '3C4000', callsign: 'DLH123', altitude: 9000, track: 90.4, lat: 51, lon: 0 };
const LABELS = ['CS', 'REG', 'FL'];

test('an aircraft drawn: icon, turn, stalk and label rows', () => {
  const cases = [
    {
      name: 'a plane turned to its track, no stalk below zoom 12, the empty registration takes no row',
      record: plane,
      zoom: 11,
      expected: { icon: '/img/airplane.png', turn: 90, lift: 0, labels: ['DLH123', 'FL90'] },
    },
    {
      name: 'from zoom 12 a stalk of 10 + altitude / 450',
      record: plane,
      zoom: 12,
      expected: { icon: '/img/airplane.png', turn: 90, lift: 30, labels: ['DLH123', 'FL90'] },
    },
    {
      name: 'selected',
      record: plane,
      zoom: 7,
      selected: true,
      expected: { icon: '/img/airplane-selected.png', turn: 90, lift: 0, labels: ['DLH123', 'FL90'] },
    },
    {
      name: 'multilateration, without a track, on the ground: no stalk',
      record: { icao: '3C4001', isMlat: true, onGround: true, lat: 51, lon: 0 },
      zoom: 14,
      expected: { icon: '/img/airplane-mlat.png', turn: 0, lift: 0, labels: ['GND'] },
    },
    {
      name: 'a ground station stands upright',
      record: { icao: '3C4002', cf: 1, track: 200, altitude: 0, lat: 51, lon: 0 },
      zoom: 12,
      expected: { icon: '/img/tower.png', turn: 0, lift: 10, labels: ['0'] },
    },
    {
      name: 'a selected ground station',
      record: { icao: '3C4002', cf: 0, lat: 51, lon: 0 },
      zoom: 7,
      selected: true,
      expected: { icon: '/img/tower-selected.png', turn: 0, lift: 0, labels: [] },
    },
  ];
  for (const c of cases) {
    const symbol = symbolOf(c.record, { x: 10.4, y: 20.6 }, c.zoom, c.selected === true, LABELS);
    const { icon, turn, lift, labels } = symbol;
    assert.deepEqual({ icon, turn, lift, labels }, c.expected, c.name);
    assert.deepEqual([symbol.x, symbol.y], [10, 21], `${c.name}: whole pixels`);
  }
});

const at = (icao, x, y, { lift = 0, selected = false } = {}) => ({ icao, x, y, lift, selected, labels: [] });

test('drawn from the top of the map down, the selected aircraft last', () => {
  const symbols = [at('A', 0, 50), at('B', 0, 10, { selected: true }), at('C', 0, 30), at('D', 5, 30)];
  assert.deepEqual(drawingOrder(symbols).map((s) => s.icao), ['C', 'D', 'A', 'B']);
});

test('a click finds the aircraft whose icon lies under it, the one drawn on top first', () => {
  // In drawing order: A under B (they overlap), C lifted 30 pixels on its stalk.
  const symbols = [at('A', 100, 100), at('B', 110, 105), at('C', 300, 300, { lift: 30 })];
  const cases = [
    { name: 'the centre of a lone part of A', x: 84, y: 100, expected: 'A' },
    { name: 'where A and B overlap: B, drawn later', x: 105, y: 102, expected: 'B' },
    { name: 'the edge of the icon', x: 127.5, y: 105, expected: 'B' },
    { name: 'just past the edge', x: 128, y: 105, expected: null },
    { name: 'a lifted icon at its lifted centre', x: 300, y: 270, expected: 'C' },
    { name: 'a lifted icon is not at its position', x: 300, y: 300, expected: null },
    { name: 'empty map', x: 500, y: 500, expected: null },
  ];
  for (const c of cases) assert.equal(aircraftAt(symbols, c.x, c.y), c.expected, c.name);
  assert.equal(aircraftAt([], 0, 0), null, 'no aircraft');
});
